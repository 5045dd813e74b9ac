#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// Read-only view of the whole input file; offset 0 is the first byte of the file.
using ImageView = std::span<const std::uint8_t>;

// The whole input file as the program sees it, kept until the process ends. The bytes may be a
// mapping of the file, brought into memory only where they are read, or a copy of it.
struct FileImage {
    std::shared_ptr<const void> owner;  // keeps the bytes alive: the mapping or the buffer
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // False once the file was found shorter than its mapping: bytes past its new end then read
    // as zero, so no result drawn from them may be trusted.
    std::function<bool()> stillWhole;

    [[nodiscard]] ImageView View() const { return {data, size}; }
    [[nodiscard]] bool StillWhole() const { return !stillWhole || stillWhole(); }
};
