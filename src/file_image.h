#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <new>
#include <span>
#include <string>

#include "errors.h"

// Read-only view of the whole input file; offset 0 is the first byte of the file.
using ImageView = std::span<const std::uint8_t>;

// The whole input file held in memory, kept until the process ends.
struct FileImage {
    // The bytes go back to the memory resource they came from.
    std::unique_ptr<std::uint8_t[], std::function<void(std::uint8_t*)>> storage;
    std::size_t size = 0;

    [[nodiscard]] ImageView View() const { return {storage.get(), size}; }

    // Room for a file of `size` bytes, not yet read. Throws InputError when memory runs out.
    static FileImage Allocate(std::size_t size, std::pmr::memory_resource& memory)
    {
        FileImage image;
        image.size = size;
        try {
            image.storage = {static_cast<std::uint8_t*>(memory.allocate(size, 1)),
                             [&memory, size](std::uint8_t* bytes) { memory.deallocate(bytes, size, 1); }};
        } catch (const std::bad_alloc&) {
            throw InputError("not enough memory to load the file (" + std::to_string(size) + " bytes)");
        }
        return image;
    }
};
