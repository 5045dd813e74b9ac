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
inline ScannedName ScanNameByWords(const std::uint8_t* start, std::uint64_t room, const FastHash& hash)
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

// How many bytes ScanShortName reads: names of fewer bytes, most of them, take it.
inline constexpr std::uint64_t ShortNameRoom = 40;

// ScanName for a name shorter than ShortNameRoom, where that many bytes may be read: five words
// loaded at once and hashed in straight-line code, the length chosen by conditional moves rather
// than by a branch on the length, which varies from name to name and would be mispredicted about
// once a name. Nothing where no zero byte lies among them.
inline std::optional<ScannedName> ScanShortName(const std::uint8_t* start, const FastHash& hash)
{
    constexpr std::uint64_t Low7 = ~NonAsciiBits;
    const auto load = [start](std::uint64_t word) { return ::LoadLittleEndian<std::uint64_t>(start + 8 * word); };
    const auto zerosOf = [](std::uint64_t word) { return ~(((word & Low7) + Low7) | word | Low7); };
    const std::uint64_t w0 = load(0);
    const std::uint64_t w1 = load(1);
    const std::uint64_t w2 = load(2);
    const std::uint64_t w3 = load(3);
    const std::uint64_t w4 = load(4);
    const std::uint64_t z0 = zerosOf(w0);
    const std::uint64_t z1 = zerosOf(w1);
    const std::uint64_t z2 = zerosOf(w2);
    const std::uint64_t z3 = zerosOf(w3);
    const std::uint64_t z4 = zerosOf(w4);
    if ((z0 | z1 | z2 | z3 | z4) == 0) return std::nullopt;
    // The first zero byte: the lowest word that has one decides.
    const auto at = [](std::uint64_t zeros, std::uint64_t word) {
        return 8 * word + static_cast<std::uint64_t>(std::countr_zero(zeros)) / 8;
    };
    std::uint64_t length = at(z4, 4);
    length = z3 != 0 ? at(z3, 3) : length;
    length = z2 != 0 ? at(z2, 2) : length;
    length = z1 != 0 ? at(z1, 1) : length;
    length = z0 != 0 ? at(z0, 0) : length;
    // Each word's bytes before the name's end; none past it.
    const auto inside = [length](std::uint64_t word, std::uint64_t bytes) {
        const std::uint64_t count = length > 8 * word ? std::min<std::uint64_t>(length - 8 * word, 8) : 0;
        return count == 0 ? 0 : bytes & (~std::uint64_t{0} >> (64 - 8 * count));
    };
    const std::uint64_t b0 = inside(0, w0);
    const std::uint64_t b1 = inside(1, w1);
    const std::uint64_t b2 = inside(2, w2);
    const std::uint64_t b3 = inside(3, w3);
    const std::uint64_t b4 = inside(4, w4);
    const std::uint64_t s1 = FastHash::Absorb(hash.Start(), LowerAsciiCapitals(b0));
    const std::uint64_t s2 = FastHash::Absorb(s1, LowerAsciiCapitals(b1));
    const std::uint64_t s3 = FastHash::Absorb(s2, LowerAsciiCapitals(b2));
    const std::uint64_t s4 = FastHash::Absorb(s3, LowerAsciiCapitals(b3));
    const std::uint64_t s5 = FastHash::Absorb(s4, LowerAsciiCapitals(b4));
    // As many words are hashed as the name has, the last one padded with zero bytes.
    const std::uint64_t words = (length + 7) / 8;
    std::uint64_t state = words >= 5 ? s5 : s4;
    state = words <= 3 ? s3 : state;
    state = words <= 2 ? s2 : state;
    state = words <= 1 ? s1 : state;
    state = words == 0 ? hash.Start() : state;
    const std::uint64_t seen = b0 | b1 | b2 | b3 | b4;
    return ScannedName{true, length, FastHash::Finish(state, length), (seen & NonAsciiBits) == 0};
}

// A name found and hashed as ScanNameByWords does, never past `room` bytes: by ScanShortName where
// that many bytes may be read and the name ends among them, as most do.
inline ScannedName ScanName(const std::uint8_t* start, std::uint64_t room, const FastHash& hash)
{
    if (room >= ShortNameRoom) {
        if (const std::optional<ScannedName> shortName = ScanShortName(start, hash)) return *shortName;
    }
    return ScanNameByWords(start, room, hash);
}
