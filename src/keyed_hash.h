#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform.h"
#include "word_load.h"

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

// Where the key words of a run come from: each call returns 32 random bits, or throws when the
// system has no source of entropy.
using EntropySource = std::function<std::uint32_t()>;

// A random 64-bit word from `entropy`. Where it throws, a word mixed from the clock, the process's
// address layout and `salt` stands in: the key only guards against crafted collisions, and the
// writer of a file cannot know that word either, so a run goes on rather than aborting.
std::uint64_t RandomWord(const EntropySource& entropy, std::uint64_t salt);

// A hash for sets of strings whose key is drawn afresh for each run.
KeyedHash RandomlyKeyedHash(const EntropySource& entropy = Platform::SystemEntropy);

// A fast hash with a seed, a few multiplications a block of 48 bytes: for fingerprints whose
// matches are always checked again through the keyed hash. A collision then costs one more exact
// check and never changes a result, so this hash need not stand up to crafted input.
// The bytes are taken in blocks of six little-endian words, the last block padded with zero bytes
// (a length that is a multiple of 48 ends in an empty block). Each block's words are multiplied
// half by half, NH-style: the products of different words do not wait for each other, so a name is
// hashed in about the time of one multiplication, and a vector unit takes a block in three.
class FastHash {
public:
    static constexpr std::size_t BlockWords = 6;
    static constexpr std::size_t BlockBytes = 8 * BlockWords;
    using Block = std::array<std::uint64_t, BlockWords>;

    explicit FastHash(std::uint64_t seed);
    [[nodiscard]] std::uint64_t operator()(std::string_view bytes) const;
    // As SipHash::HashWords: loadWord(i) returns little-endian word i, the last one zero-padded.
    template <class LoadWord>
    [[nodiscard]] std::uint64_t HashWords(std::size_t length, LoadWord loadWord) const;

    // The same hash a block at a time, for a caller that learns the length only at the end (one
    // that finds a name's terminating zero byte while it hashes the name):
    // Finish(Absorb(...Absorb(Start(), Value(block0))...), length) == HashWords(length, words).
    [[nodiscard]] std::uint64_t Start() const { return seed_; }
    [[nodiscard]] std::uint64_t Value(const Block& block) const;
    static std::uint64_t Absorb(std::uint64_t state, std::uint64_t blockValue);
    static std::uint64_t Finish(std::uint64_t state, std::uint64_t length);
    // What Value adds to each 32-bit half of a block's words before they are multiplied, lowest first:
    // for a caller that computes Value with vector instructions.
    [[nodiscard]] const std::uint32_t* HalfKeys() const { return halfKeys_.data(); }
    // Value from the sums of the products of the even words and of the odd words.
    static std::uint64_t Combine(std::uint64_t evenProducts, std::uint64_t oddProducts);

private:
    static constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t seed_;
    alignas(16) std::array<std::uint32_t, 2 * BlockWords> halfKeys_{};
};

FastHash RandomlySeededFastHash(const EntropySource& entropy = Platform::SystemEntropy);

namespace keyed_hash_detail {

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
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

namespace keyed_hash_detail {

// The finalizer of MurmurHash3: every input bit flips about half of the output bits.
constexpr std::uint64_t Avalanche(std::uint64_t value)
{
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ULL;
    value ^= value >> 33;
    return value;
}

}  // namespace keyed_hash_detail

inline std::uint64_t FastHash::Absorb(std::uint64_t state, std::uint64_t blockValue)
{
    return keyed_hash_detail::RotateLeft((state ^ blockValue) * Multiplier, 31);
}

inline std::uint64_t FastHash::Finish(std::uint64_t state, std::uint64_t length)
{
    return keyed_hash_detail::Avalanche(state ^ (length * Multiplier));
}

inline std::uint64_t FastHash::Combine(std::uint64_t evenProducts, std::uint64_t oddProducts)
{
    return evenProducts ^ keyed_hash_detail::RotateLeft(oddProducts, 29);
}

inline std::uint64_t FastHash::Value(const Block& block) const
{
    const auto product = [this, &block](std::size_t word) {
        const auto low = static_cast<std::uint32_t>(static_cast<std::uint32_t>(block[word]) + halfKeys_[2 * word]);
        const auto high = static_cast<std::uint32_t>(static_cast<std::uint32_t>(block[word] >> 32) + halfKeys_[2 * word + 1]);
        return std::uint64_t{low} * high;
    };
    return Combine(product(0) + product(2) + product(4), product(1) + product(3) + product(5));
}

template <class LoadWord>
std::uint64_t FastHash::HashWords(std::size_t length, LoadWord loadWord) const
{
    std::uint64_t state = Start();
    for (std::size_t first = 0;; first += BlockBytes) {
        Block block{};
        for (std::size_t word = 0; word < BlockWords && first + 8 * word < length; ++word) {
            block[word] = loadWord(first / 8 + word);
        }
        state = Absorb(state, Value(block));
        if (length - first < BlockBytes) return Finish(state, length);
    }
}

inline std::uint64_t FastHash::operator()(std::string_view bytes) const
{
    return HashWords(bytes.size(), [bytes](std::size_t word) { return LoadLittleEndianWord(bytes, word); });
}
