#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Loads and stores of little-endian words in memory, whatever the host: the fields of a file, and
// names eight bytes at a time for the code that folds and hashes them by words.

// `value` as the host holds a little-endian word of the same bytes: itself on a little-endian
// host, its bytes reversed on a big-endian one. The same swap turns such a word back.
template <class Word>
Word AsLittleEndian(Word value)
{
    if constexpr (std::endian::native == std::endian::big) {
        Word swapped = 0;
        for (std::size_t byte = 0; byte < sizeof value; ++byte) swapped = (swapped << 8) | ((value >> (8 * byte)) & 0xFF);
        return swapped;
    }
    return value;
}

// The `sizeof(Word)` bytes at `bytes` as a little-endian word.
template <class Word>
Word LoadLittleEndian(const void* bytes)
{
    Word value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return AsLittleEndian(value);
}

// Writes `value` as `sizeof(Word)` little-endian bytes at `bytes`, whatever the host.
template <class Word>
void StoreLittleEndian(void* bytes, Word value)
{
    value = AsLittleEndian(value);
    std::memcpy(bytes, &value, sizeof value);
}

// Little-endian word `index` of `bytes`, whatever the host, padded with zero bytes at the end.
// A last partial word is put together from a few overlapping loads inside `bytes`, without a
// loop over its bytes: names are short, and that loop's branches cost more than the hashing.
inline std::uint64_t LoadLittleEndianWord(std::string_view bytes, std::size_t index)
{
    const std::size_t start = 8 * index;
    const char* const data = bytes.data();
    if (start + 8 <= bytes.size()) return LoadLittleEndian<std::uint64_t>(data + start);
    if (start >= bytes.size()) return 0;
    const std::size_t count = bytes.size() - start;  // 1 to 7 bytes left
    if (bytes.size() >= 8) {
        // The eight bytes that end the string, shifted down to the ones this word holds.
        return LoadLittleEndian<std::uint64_t>(data + bytes.size() - 8) >> (8 * (8 - count));
    }
    if (count >= 4) {
        const std::uint64_t low = LoadLittleEndian<std::uint32_t>(data + start);
        const std::uint64_t high = LoadLittleEndian<std::uint32_t>(data + start + count - 4);
        return low | (high << (8 * (count - 4)));
    }
    const auto byteAt = [data, start](std::size_t offset) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(data[start + offset])) << (8 * offset);
    };
    return byteAt(0) | byteAt(count / 2) | byteAt(count - 1);
}
