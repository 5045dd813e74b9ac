#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// Read-only view of the whole input file; offset 0 is the first byte of the file.
using ImageView = std::span<const std::uint8_t>;

// The whole input file held in memory, kept until the process ends.
struct FileImage {
    // The platform picks how the bytes are allocated, so it also supplies how they are released.
    std::unique_ptr<std::uint8_t[], std::function<void(std::uint8_t*)>> storage;
    std::size_t size = 0;

    [[nodiscard]] ImageView View() const { return {storage.get(), size}; }
};
