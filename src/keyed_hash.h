#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// SipHash with a secret key: names crafted to collide in a fixed hash function cannot be made to
// collide here without knowing the key, so hash sets of names stay fast on any input.
template <int CompressionRounds, int FinalizationRounds>
class SipHash {
public:
    SipHash(std::uint64_t key0, std::uint64_t key1) : key0_(key0), key1_(key1) {}

    [[nodiscard]] std::uint64_t operator()(std::string_view bytes) const;

    // Hashes `length` bytes handed over as little-endian 8-byte words: loadWord(i) returns word i,
    // the last one padded with zero bytes. Lets a caller hash bytes it transforms on the way
    // without storing them.
    template <class LoadWord>
    [[nodiscard]] std::uint64_t HashWords(std::size_t length, LoadWord loadWord) const;

private:
    std::uint64_t key0_;
    std::uint64_t key1_;
};

// The variant for hash tables: one compression round, three finalization rounds.
using KeyedHash = SipHash<1, 3>;

// A hash for sets of strings whose key is drawn afresh for each run.
KeyedHash RandomlyKeyedHash();

namespace keyed_hash_detail {

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

constexpr std::uint64_t ByteSwap(std::uint64_t value)
{
    std::uint64_t swapped = 0;
    for (int byte = 0; byte < 8; ++byte) swapped = (swapped << 8) | ((value >> (8 * byte)) & 0xFF);
    return swapped;
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    constexpr void Round()
    {
        v0 += v1;
        v1 = RotateLeft(v1, 13);
        v1 ^= v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17);
        v1 ^= v2;
        v2 = RotateLeft(v2, 32);
    }
};

}  // namespace keyed_hash_detail

// Little-endian word `index` of `bytes`, whatever the host, padded with zero bytes at the end.
inline std::uint64_t LoadLittleEndianWord(std::string_view bytes, std::size_t index)
{
    std::uint64_t value = 0;
    const std::size_t start = 8 * index;
    if (start + 8 <= bytes.size()) {
        std::memcpy(&value, bytes.data() + start, sizeof value);
        if constexpr (std::endian::native == std::endian::big) value = keyed_hash_detail::ByteSwap(value);
        return value;
    }
    for (std::size_t byte = start; byte < bytes.size(); ++byte) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[byte])) << (8 * (byte - start));
    }
    return value;
}

template <int CompressionRounds, int FinalizationRounds>
template <class LoadWord>
std::uint64_t SipHash<CompressionRounds, FinalizationRounds>::HashWords(std::size_t length, LoadWord loadWord) const
{
    keyed_hash_detail::State state{key0_ ^ 0x736f6d6570736575ULL, key1_ ^ 0x646f72616e646f6dULL,
                                   key0_ ^ 0x6c7967656e657261ULL, key1_ ^ 0x7465646279746573ULL};
    const auto absorb = [&state](std::uint64_t word) {
        state.v3 ^= word;
        for (int round = 0; round < CompressionRounds; ++round) state.Round();
        state.v0 ^= word;
    };
    const std::size_t wholeWords = length / 8;
    for (std::size_t word = 0; word < wholeWords; ++word) absorb(loadWord(word));
    // The last word carries the remaining bytes and the length in its top byte.
    const std::uint64_t tail = length % 8 == 0 ? 0 : loadWord(wholeWords);
    absorb(tail | (static_cast<std::uint64_t>(length) << 56));

    state.v2 ^= 0xFF;
    for (int round = 0; round < FinalizationRounds; ++round) state.Round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

template <int CompressionRounds, int FinalizationRounds>
std::uint64_t SipHash<CompressionRounds, FinalizationRounds>::operator()(std::string_view bytes) const
{
    return HashWords(bytes.size(), [bytes](std::size_t word) { return LoadLittleEndianWord(bytes, word); });
}
