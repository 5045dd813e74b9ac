#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// Read-only view of the input file; offset 0 is the first byte of the file.
using ImageView = std::span<const std::uint8_t>;

// Makes the file's bytes [offset, offset + length) present in the image; the caller has checked
// that the range lies inside the file. Throws InputError when the bytes cannot be read (the file
// shrank, or an I/O error).
using RangeLoader = std::function<void(std::uint64_t offset, std::uint64_t length)>;

// The input file as the program sees it, kept until the process ends, addressed by file offsets.
// Only the ranges that were loaded hold the file's bytes, copied into memory the program owns: a
// regular file's image starts empty, and the scan loads the few ranges it reads (the file header,
// the section header table, the symbol table and its string table) once it has checked them
// against the file's size. Nothing another process does to the file can change a loaded byte.
struct FileImage {
    std::shared_ptr<const void> owner;  // keeps the bytes, and whatever the loader reads from, alive
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;               // the file's size
    RangeLoader load;                   // empty when every byte is present already
    // Gives back the memory of the loaded bytes in [offset, offset + length), which are not read
    // again: of every page wholly inside the range, and of the file's last page when the range
    // reaches the end of the file. Empty where there is nothing to give back.
    std::function<void(std::uint64_t offset, std::uint64_t length)> giveBack;

    [[nodiscard]] ImageView View() const { return {data, size}; }
};

// What a range that comes back short says: the file lost bytes since its size was taken.
inline constexpr const char* FileShrankMessage = "the file became shorter while it was read";

// Has `giveBack` return the range's memory, where the image can.
inline void GiveBackRange(const FileImage& image, std::uint64_t offset, std::uint64_t length)
{
    if (image.giveBack && length != 0) image.giveBack(offset, length);
}

// Has `load` bring in the range, where there is a loader (an image held whole needs none).
inline void LoadRange(const RangeLoader& load, std::uint64_t offset, std::uint64_t length)
{
    if (load && length != 0) load(offset, length);
}
