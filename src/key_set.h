#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "keyed_hash.h"

// A set of byte strings with open addressing over a randomly keyed hash: each insertion and
// lookup takes constant time on any input, and the slots sit in one flat array. A small bit
// filter in front of the slots answers most lookups of absent keys from the cache, from a
// 32-bit fingerprint of the key.
class KeySet {
public:
    KeySet();
    // A set whose fingerprints come from `fingerprintHash`, which a caller used beforehand, and
    // whose memory comes from `memory`.
    KeySet(const FastHash& fingerprintHash, std::pmr::memory_resource* memory);

    // Room for `count` keys of `bytes` bytes together, so that inserting them allocates nothing:
    // each growth of a large set would fault in fresh memory and copy the slots once more.
    void Reserve(std::size_t count, std::size_t bytes);
    void Insert(std::string_view key) { Insert(key, HashOf(key)); }
    [[nodiscard]] bool Contains(std::string_view key) const;

    // The same, for callers that handle many keys at once: each key's hash is taken first, its
    // slot fetched some keys ahead (FetchSlot) and the key stored there fewer keys ahead
    // (FetchKey, which reads the slot), so that the lookups of a large set, each a cache miss or
    // two, overlap instead of coming one after another.
    [[nodiscard]] std::uint64_t HashOf(std::string_view key) const { return hash_(key); }
    void FetchSlot(std::uint64_t hash) const;
    void FetchKey(std::uint64_t hash) const;
    void Insert(std::string_view key, std::uint64_t hash);
    [[nodiscard]] bool Contains(std::string_view key, std::uint64_t hash) const
    {
        return slots_[Find(key, hash)].keyLength != EmptySlot;
    }
    [[nodiscard]] bool Empty() const { return count_ == 0; }

    // A key's fingerprint: small enough to keep for every name of a large file, for callers that
    // look a key up long after they have read it, and quick to compute. It is the top half of the
    // fingerprint hash of the key.
    using Fingerprint = std::uint32_t;
    static Fingerprint FingerprintOf(std::uint64_t fingerprintHash)
    {
        return static_cast<Fingerprint>(fingerprintHash >> 32);
    }
    // False only when no key with this fingerprint is in the set; cheap, and right for most absent
    // keys.
    [[nodiscard]] bool MayContain(Fingerprint fingerprint) const
    {
        const std::uint32_t bit = fingerprint & filterMask_;
        return ((filter_[bit / 64] >> (bit % 64)) & 1) != 0;
    }

private:
    // Sixteen bytes, so that the slots of a large set take half the memory and half the cache they
    // would with whole words: a key is at most 4 GiB long, and only the hash's low half is kept,
    // which holds every bit a slot's place is chosen by (there are at most 2^32 slots).
    struct Slot {
        std::uint64_t keyOffset = 0;
        std::uint32_t keyLength = EmptySlot;
        std::uint32_t hashLow = 0;
    };
    static constexpr std::uint32_t EmptySlot = ~std::uint32_t{0};
    static constexpr std::size_t MostSlots = std::size_t{1} << 32;

    [[nodiscard]] std::string_view KeyOf(const Slot& slot) const
    {
        return std::string_view(keys_).substr(static_cast<std::size_t>(slot.keyOffset), slot.keyLength);
    }
    // The slot holding `key`, or the empty slot where it would go.
    [[nodiscard]] std::size_t Find(std::string_view key, std::uint64_t hash) const;
    void Grow() { Rehash(2 * slots_.size()); }
    void Rehash(std::size_t slotCount);
    void ClearFilter();  // sized for the current slots
    void AddToFilter(Fingerprint fingerprint);

    KeyedHash hash_;             // places keys in the slots, and stands up to crafted input
    FastHash fingerprintHash_;   // chooses the filter bits
    std::pmr::vector<Slot> slots_;
    std::pmr::vector<std::uint64_t> filter_;  // a bit set for every key, chosen by its fingerprint
    std::uint32_t filterMask_ = 0;
    std::pmr::string keys_;  // every key, one after another
    std::size_t count_ = 0;
};
