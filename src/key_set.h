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
    [[nodiscard]] bool Contains(std::string_view key) const { return Contains(key, Hash(key)); }
    [[nodiscard]] bool Empty() const { return count_ == 0; }

    // The set's hash of `key`, for callers that look a key up long after they have read it.
    [[nodiscard]] std::uint64_t Hash(std::string_view key) const { return hash_(key); }
    [[nodiscard]] const KeyedHash& Hasher() const { return hash_; }
    // False only when no key with this hash is in the set; cheap, and right for most absent keys.
    [[nodiscard]] bool MayContain(std::uint64_t hash) const;
    // `hash` must be Hash(key).
    [[nodiscard]] bool Contains(std::string_view key, std::uint64_t hash) const;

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
    std::vector<std::uint64_t> filter_;  // two bits set for every key, chosen by its hash
    std::uint64_t filterMask_ = 0;
    std::string keys_;  // every key, one after another
    std::size_t count_ = 0;
};
