#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyed_hash.h"

// A set of byte strings with open addressing over a randomly keyed hash: each insertion and
// lookup takes constant time on any input, and the slots sit in one flat array. A small bit
// filter in front of the slots answers most lookups of absent keys from the cache.
class KeySet {
public:
    KeySet();

    void Insert(std::string_view key);
    [[nodiscard]] bool Contains(std::string_view key) const;
    [[nodiscard]] bool Empty() const { return count_ == 0; }

    // The set's hash of `key`.
    [[nodiscard]] std::uint64_t Hash(std::string_view key) const { return hash_(key); }
    [[nodiscard]] const KeyedHash& Hasher() const { return hash_; }

    // Part of a key's hash, small enough to keep for every name of a large file, for callers that
    // look a key up long after they have read it.
    using Fingerprint = std::uint32_t;
    static Fingerprint FingerprintOf(std::uint64_t hash) { return static_cast<Fingerprint>(hash >> 32); }
    // False only when no key with this fingerprint is in the set; cheap, and right for most absent
    // keys.
    [[nodiscard]] bool MayContain(Fingerprint fingerprint) const;

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t keyOffset = 0;
        std::size_t keyLength = EmptySlot;
    };
    static constexpr std::size_t EmptySlot = ~std::size_t{0};

    // The slot holding `key`, or the empty slot where it would go.
    [[nodiscard]] std::size_t Find(std::string_view key, std::uint64_t hash) const;
    void Grow();
    void AddToFilter(std::uint64_t hash);

    KeyedHash hash_;
    std::vector<Slot> slots_;
    std::vector<std::uint64_t> filter_;  // two bits set for every key, chosen by its fingerprint
    std::uint32_t filterMask_ = 0;
    std::string keys_;  // every key, one after another
    std::size_t count_ = 0;
};
