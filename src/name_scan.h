#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "keyed_hash.h"
#include "name_key.h"
#include "word_load.h"

// A name as one pass over its bytes finds it: its length up to the terminating zero byte and the
// hash of its ASCII-folded bytes, and whether it has a byte beyond ASCII.
struct ScannedName {
    bool terminated = false;  // false when no zero byte lies within the room given
    std::uint64_t length = 0;
    std::uint64_t foldedHash = 0;
    bool ascii = true;
};

// Reads the name at `start` eight bytes at a time, never past `room` bytes, finding its end and
// hashing it on the way: the bytes are read once, where finding the end and hashing apart would
// read them twice. The hash is the one HashNameKey gives the name under ASCII case folding.
inline ScannedName ScanName(const std::uint8_t* start, std::uint64_t room, const FastHash& hash)
{
    std::uint64_t state = hash.Start();
    std::uint64_t seen = 0;
    for (std::uint64_t at = 0; at < room; at += 8) {
        const std::uint64_t available = std::min<std::uint64_t>(room - at, 8);
        std::uint64_t word = 0;
        if (available == 8) {
            word = ::LoadLittleEndian<std::uint64_t>(start + at);
        } else {
            for (std::uint64_t byte = 0; byte < available; ++byte) word |= std::uint64_t{start[at + byte]} << (8 * byte);
        }
        // The high bit of every zero byte: adding 0x7F to a byte's low seven bits carries into its
        // high bit unless they are all clear, and no byte carries into the next. Bytes past the
        // room read as zeros but do not count.
        std::uint64_t zeros = ~(((word & ~NonAsciiBits) + ~NonAsciiBits) | word | ~NonAsciiBits);
        if (available < 8) zeros &= (std::uint64_t{1} << (8 * available)) - 1;
        if (zeros == 0) {
            seen |= word;
            state = FastHash::Absorb(state, LowerAsciiCapitals(word));
            continue;
        }
        const auto tail = static_cast<std::uint64_t>(std::countr_zero(zeros)) / 8;
        const std::uint64_t length = at + tail;
        if (tail != 0) {
            const std::uint64_t last = word & ((std::uint64_t{1} << (8 * tail)) - 1);
            seen |= last;
            state = FastHash::Absorb(state, LowerAsciiCapitals(last));
        }
        return {true, length, FastHash::Finish(state, length), (seen & NonAsciiBits) == 0};
    }
    return {};
}

// ScanName for a name of fewer than 24 bytes, where at least 24 bytes may be read: three words
// loaded at once and hashed without a branch on the name's length, which varies from name to name
// and would be mispredicted about once a name. Nothing where no zero byte lies in the 24 bytes.
inline std::optional<ScannedName> ScanShortName(const std::uint8_t* start, const FastHash& hash)
{
    constexpr std::uint64_t Low7 = ~NonAsciiBits;
    const auto zerosOf = [](std::uint64_t word) { return ~(((word & Low7) + Low7) | word | Low7); };
    const std::uint64_t words[3] = {::LoadLittleEndian<std::uint64_t>(start), ::LoadLittleEndian<std::uint64_t>(start + 8),
                                    ::LoadLittleEndian<std::uint64_t>(start + 16)};
    const std::uint64_t zeros[3] = {zerosOf(words[0]), zerosOf(words[1]), zerosOf(words[2])};
    if ((zeros[0] | zeros[1] | zeros[2]) == 0) return std::nullopt;
    // The first zero byte: each word's count is 8 where it has none.
    const auto firstZero = [](std::uint64_t wordZeros) { return static_cast<std::uint64_t>(std::countr_zero(wordZeros)) / 8; };
    const std::uint64_t first[3] = {firstZero(zeros[0]), firstZero(zeros[1]), firstZero(zeros[2])};
    const std::uint64_t length = first[0] < 8 ? first[0] : first[1] < 8 ? 8 + first[1] : 16 + first[2];
    std::uint64_t state = hash.Start();
    std::uint64_t seen = 0;
    std::uint64_t states[4] = {state, 0, 0, 0};
    for (std::uint64_t word = 0; word < 3; ++word) {
        // The word's bytes before the name's end; none past it.
        const std::uint64_t inside = std::min<std::uint64_t>(length - std::min(length, 8 * word), 8);
        const std::uint64_t mask = inside == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * inside)) - 1;
        seen |= words[word] & mask;
        state = FastHash::Absorb(state, LowerAsciiCapitals(words[word] & mask));
        states[word + 1] = state;
    }
    // As many words are hashed as the name has, the last one padded with zero bytes.
    return ScannedName{true, length, FastHash::Finish(states[(length + 7) / 8], length), (seen & NonAsciiBits) == 0};
}
