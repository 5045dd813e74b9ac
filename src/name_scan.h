#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "keyed_hash.h"
#include "name_key.h"
#include "word_load.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define TWINSCAN_VECTOR_SCAN 1
#endif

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
    FastHash::Block block{};
    std::size_t inBlock = 0;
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
            block[inBlock++] = LowerAsciiCapitals(word);
            if (inBlock == FastHash::BlockWords) {
                state = FastHash::Absorb(state, hash.Value(block));
                block = {};
                inBlock = 0;
            }
            continue;
        }
        const auto tail = static_cast<std::uint64_t>(std::countr_zero(zeros)) / 8;
        const std::uint64_t length = at + tail;
        const std::uint64_t last = tail == 0 ? 0 : word & ((std::uint64_t{1} << (8 * tail)) - 1);
        seen |= last;
        block[inBlock] = LowerAsciiCapitals(last);
        state = FastHash::Absorb(state, hash.Value(block));
        return {true, length, FastHash::Finish(state, length), (seen & NonAsciiBits) == 0};
    }
    return {};
}

#if defined(TWINSCAN_VECTOR_SCAN)

namespace name_scan_detail {

// Loaded at 48 - n, the first n bytes of a block are kept and the rest cleared.
alignas(16) inline constexpr std::uint8_t FirstBytesMask[2 * FastHash::BlockBytes] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline __m128i Load(const std::uint8_t* bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The zero bytes among 48, one bit each.
inline std::uint64_t ZerosOf(__m128i first, __m128i second, __m128i third)
{
    const __m128i zero = _mm_setzero_si128();
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, zero)))) |
           (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(second, zero)))) << 16) |
           (static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(third, zero)))) << 32);
}

// The sixteen bytes with their ASCII capitals lowered, as LowerAsciiCapitals does: a capital is
// moved onto -128 to -103 and found by one signed comparison.
inline __m128i LowerCapitals(__m128i bytes)
{
    const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
    const __m128i capitals = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(0x80 + 26)), moved);
    return _mm_add_epi8(bytes, _mm_and_si128(capitals, _mm_set1_epi8(0x20)));
}

// The products of one vector's two words, each with its halves keyed: even word low, odd word high.
inline __m128i Products(__m128i words, const std::uint32_t* halfKeys)
{
    const __m128i keyed = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(halfKeys)));
    return _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, 0xB1));
}

// FastHash::Value of the block of three folded vectors.
inline std::uint64_t ValueOf(__m128i first, __m128i second, __m128i third, const FastHash& hash)
{
    const std::uint32_t* const keys = hash.HalfKeys();
    const __m128i sums =
        _mm_add_epi64(_mm_add_epi64(Products(first, keys), Products(second, keys + 4)), Products(third, keys + 8));
    return FastHash::Combine(static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)),
                             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums))));
}

}  // namespace name_scan_detail

// ScanName a block of 48 bytes at a time, as vectors: the zero byte found by one comparison, the
// bytes past it cleared by a mask, the capitals lowered and the block hashed without a branch on
// the length. A block that would reach past the room is copied first, zero-padded.
inline ScannedName ScanNameByBlocks(const std::uint8_t* start, std::uint64_t room, const FastHash& hash)
{
    using namespace name_scan_detail;
    std::uint64_t state = hash.Start();
    __m128i seen = _mm_setzero_si128();
    for (std::uint64_t at = 0;; at += FastHash::BlockBytes) {
        const std::uint64_t left = room - at;
        const std::uint8_t* bytes = start + at;
        alignas(16) std::uint8_t padded[FastHash::BlockBytes] = {};
        std::uint64_t inside = ~std::uint64_t{0};
        if (left < FastHash::BlockBytes) {
            std::memcpy(padded, bytes, static_cast<std::size_t>(left));
            bytes = padded;
            inside = (std::uint64_t{1} << left) - 1;
        }
        __m128i first = Load(bytes);
        __m128i second = Load(bytes + 16);
        __m128i third = Load(bytes + 32);
        const std::uint64_t zeros = ZerosOf(first, second, third) & inside;
        if (zeros == 0 && left <= FastHash::BlockBytes) return {};
        std::uint64_t length = FastHash::BlockBytes;
        if (zeros != 0) {
            length = static_cast<std::uint64_t>(std::countr_zero(zeros));
            const std::uint8_t* const mask = FirstBytesMask + FastHash::BlockBytes - length;
            first = _mm_and_si128(first, Load(mask));
            second = _mm_and_si128(second, Load(mask + 16));
            third = _mm_and_si128(third, Load(mask + 32));
        }
        seen = _mm_or_si128(seen, _mm_or_si128(first, _mm_or_si128(second, third)));
        state = FastHash::Absorb(state, ValueOf(LowerCapitals(first), LowerCapitals(second), LowerCapitals(third), hash));
        if (zeros != 0) return {true, at + length, FastHash::Finish(state, at + length), _mm_movemask_epi8(seen) == 0};
    }
}

// A name found and hashed as ScanNameByWords does, never past `room` bytes. Most names end in
// their first block, which is read in place where the room holds it; the rest take the loop.
inline ScannedName ScanName(const std::uint8_t* start, std::uint64_t room, const FastHash& hash)
{
    using namespace name_scan_detail;
    if (room < FastHash::BlockBytes) return ScanNameByBlocks(start, room, hash);
    const __m128i first = Load(start);
    const __m128i second = Load(start + 16);
    const __m128i third = Load(start + 32);
    const std::uint64_t zeros = ZerosOf(first, second, third);
    if (zeros == 0) return ScanNameByBlocks(start, room, hash);
    const auto length = static_cast<std::uint64_t>(std::countr_zero(zeros));
    const std::uint8_t* const mask = FirstBytesMask + FastHash::BlockBytes - length;
    const __m128i firstInside = _mm_and_si128(first, Load(mask));
    const __m128i secondInside = _mm_and_si128(second, Load(mask + 16));
    const __m128i thirdInside = _mm_and_si128(third, Load(mask + 32));
    const __m128i seen = _mm_or_si128(firstInside, _mm_or_si128(secondInside, thirdInside));
    const std::uint64_t value =
        ValueOf(LowerCapitals(firstInside), LowerCapitals(secondInside), LowerCapitals(thirdInside), hash);
    return {true, length, FastHash::Finish(FastHash::Absorb(hash.Start(), value), length), _mm_movemask_epi8(seen) == 0};
}

#else

inline ScannedName ScanName(const std::uint8_t* start, std::uint64_t room, const FastHash& hash)
{
    return ScanNameByWords(start, room, hash);
}

#endif

// The ASCII letters, digits and '_', less a few of them: a set of bytes that vector comparisons
// test a name against, since nearly every symbol name is made of those bytes alone. Without vector
// comparisons it holds no name, and the caller looks at each.
class IdentifierBytes {
public:
    static constexpr std::size_t MostLeftOut = 4;

    // Leaves `byte` out of the set; false where MostLeftOut bytes are left out already.
    bool LeaveOut(std::uint8_t byte)
    {
        if (leftOutCount_ == MostLeftOut) return false;
#if defined(TWINSCAN_VECTOR_SCAN)
        leftOut_[leftOutCount_] = _mm_set1_epi8(static_cast<char>(byte));
#else
        (void)byte;
#endif
        ++leftOutCount_;
        return true;
    }

    // Whether each of the `length` bytes at `start` is in the set: answered for a name of fewer
    // than 48 bytes where 48 may be read, and false for any other, which only costs the caller a
    // look of its own.
    [[nodiscard]] bool HoldsEach(const std::uint8_t* start, std::uint64_t length, std::uint64_t room) const
    {
#if defined(TWINSCAN_VECTOR_SCAN)
        using namespace name_scan_detail;
        if (length >= FastHash::BlockBytes || room < FastHash::BlockBytes) return false;
        const std::uint8_t* const inside = FirstBytesMask + FastHash::BlockBytes - length;
        const __m128i outside = _mm_or_si128(Others(start, inside),
                                             _mm_or_si128(Others(start + 16, inside + 16), Others(start + 32, inside + 32)));
        return _mm_movemask_epi8(outside) == 0;
#else
        (void)start;
        (void)length;
        (void)room;
        return false;
#endif
    }

private:
#if defined(TWINSCAN_VECTOR_SCAN)
    // The bytes of the name that are not in the set. A byte is in a range [low, low + span] when
    // it less low, saturated less span, is zero; a byte beyond ASCII is in none.
    [[nodiscard]] __m128i Others(const std::uint8_t* bytes, const std::uint8_t* inName) const
    {
        using namespace name_scan_detail;
        const __m128i value = Load(bytes);
        const auto past = [](__m128i byte, char low, char span) {
            return _mm_subs_epu8(_mm_sub_epi8(byte, _mm_set1_epi8(low)), _mm_set1_epi8(span));
        };
        const __m128i notLetter = past(_mm_or_si128(value, _mm_set1_epi8(0x20)), 'a', 'z' - 'a');
        const __m128i notDigit = past(value, '0', '9' - '0');
        const __m128i notUnderscore = _mm_xor_si128(value, _mm_set1_epi8('_'));
        const __m128i identifier =
            _mm_cmpeq_epi8(_mm_min_epu8(_mm_min_epu8(notLetter, notDigit), notUnderscore), _mm_setzero_si128());
        // Every slot compares: an unused one holds a zero byte, which no name holds.
        const __m128i leftOut = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(value, leftOut_[0]), _mm_cmpeq_epi8(value, leftOut_[1])),
                                             _mm_or_si128(_mm_cmpeq_epi8(value, leftOut_[2]), _mm_cmpeq_epi8(value, leftOut_[3])));
        return _mm_and_si128(_mm_or_si128(_mm_andnot_si128(identifier, _mm_set1_epi8(-1)), leftOut), Load(inName));
    }

    __m128i leftOut_[MostLeftOut] = {};
#endif
    std::size_t leftOutCount_ = 0;
};
