#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "name_comparison.h"
#include "word_load.h"

// Keys of names under a NameComparison, with the word-at-a-time shortcut for ASCII names.

// The high bit of each of eight bytes: set in a word only where a byte lies beyond ASCII.
inline constexpr std::uint64_t NonAsciiBits = 0x8080808080808080ULL;

// Lowers the ASCII capitals among the eight bytes of `word`, all at once; other bytes stay.
constexpr std::uint64_t LowerAsciiCapitals(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t low7 = word & ~NonAsciiBits;
    // A byte's high bit ends up set when its low seven bits are at least 'A', or more than 'Z'.
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * ones;
    const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * ones;
    const std::uint64_t capitals = atLeastA & ~pastZ & ~word & NonAsciiBits;
    return word | (capitals >> 2);  // 0x80 >> 2 is the 0x20 between a capital and its small letter
}

// Writes the key of `name` into `key`, eight bytes at a time when the name is ASCII.
inline void WriteNameKey(const NameComparison& comparison, std::string_view name, std::string& key)
{
    if (comparison.asciiFoldsLikeC) {
        // Whole words are written, the last one past the name's end, which the key then drops.
        key.resize((name.size() + 7) / 8 * 8);
        std::uint64_t seen = 0;
        for (std::size_t word = 0; 8 * word < name.size(); ++word) {
            const std::uint64_t bytes = LoadLittleEndianWord(name, word);
            seen |= bytes;
            const std::uint64_t lowered = LowerAsciiCapitals(bytes);
            StoreLittleEndian(key.data() + 8 * word, lowered);
        }
        key.resize(name.size());
        if ((seen & NonAsciiBits) == 0) return;
    }
    comparison.key(name, key);
}

// hash(key of `name`), computed without writing the key down when the name is ASCII; nothing
// otherwise. `Hash` is one of the hashes with HashWords, such as KeyedHash and FastHash.
template <class Hash>
std::optional<std::uint64_t> HashNameKey(const NameComparison& comparison, const Hash& hash, std::string_view name)
{
    if (!comparison.asciiFoldsLikeC) return std::nullopt;
    std::uint64_t seen = 0;
    const std::uint64_t hashed = hash.HashWords(name.size(), [name, &seen](std::size_t word) {
        const std::uint64_t bytes = LoadLittleEndianWord(name, word);
        seen |= bytes;
        return LowerAsciiCapitals(bytes);
    });
    if ((seen & NonAsciiBits) != 0) return std::nullopt;
    return hashed;
}
