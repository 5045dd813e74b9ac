#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Read-only view of the whole input file; offset 0 is the first byte of the file.
using ImageView = std::span<const std::uint8_t>;

// The whole input file held in memory, kept until the process ends.
struct FileImage {
    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t size = 0;

    [[nodiscard]] ImageView View() const { return {storage.get(), size}; }
};
