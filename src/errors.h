#pragma once

#include <stdexcept>

// The input file cannot be loaded or is not a well-formed ELF file.
// The message says what is wrong; the caller adds the program and file names.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard input or output failed. Such a failure ends the run at once.
class ConsoleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
