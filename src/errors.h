#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// The input file cannot be loaded or is not a well-formed ELF file or static library.
// The message says what is wrong; the caller adds the program and file names. It may hold any
// byte, a zero byte included (a name or field quoted from the file): Message() has all of it,
// where what() would end at the first zero byte.
class InputError : public std::runtime_error {
public:
    explicit InputError(std::string message) : std::runtime_error(message), message_(std::move(message)) {}

    [[nodiscard]] const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// Standard input or output failed. Such a failure ends the run at once.
class ConsoleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
