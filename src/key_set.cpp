#include "key_set.h"

#include <algorithm>
#include <new>

#include "prefetch.h"

namespace {

constexpr std::size_t InitialSlots = 64;
// Thirty-two filter bits per slot, one set for each key: at most half the slots are taken, so
// false hits stay under 1.6 %, and a test reads one word, where two bits a key took two reads of
// a smaller filter for about the same false hits. Past a few MB the filter would miss the cache
// as often as the slots do, so it grows no further.
constexpr std::size_t FilterBitsPerSlot = 32;
constexpr std::size_t LargestFilterBits = std::size_t{1} << 26;

}  // namespace

KeySet::KeySet() : KeySet(RandomlySeededFastHash(), std::pmr::get_default_resource()) {}

KeySet::KeySet(const FastHash& fingerprintHash, std::pmr::memory_resource* memory)
    : hash_(RandomlyKeyedHash()), fingerprintHash_(fingerprintHash), slots_(InitialSlots, memory), filter_(memory),
      keys_(memory)
{
    ClearFilter();
}

void KeySet::ClearFilter()
{
    const std::size_t filterBits = std::min(slots_.size() * FilterBitsPerSlot, LargestFilterBits);
    filter_.assign(filterBits / 64, 0);
    filterMask_ = static_cast<std::uint32_t>(filterBits - 1);
}

void KeySet::AddToFilter(Fingerprint fingerprint)
{
    const std::uint32_t bit = fingerprint & filterMask_;
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

std::size_t KeySet::Find(std::string_view key, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (slot.keyLength == EmptySlot) return index;
        if (slot.hashLow == static_cast<std::uint32_t>(hash) && KeyOf(slot) == key) return index;
    }
}

bool KeySet::Contains(std::string_view key) const
{
    return MayContain(FingerprintOf(fingerprintHash_(key))) && slots_[Find(key, hash_(key))].keyLength != EmptySlot;
}

void KeySet::FetchSlot(std::uint64_t hash) const
{
    PrefetchForRead(&slots_[hash & (slots_.size() - 1)]);
}

void KeySet::FetchKey(std::uint64_t hash) const
{
    // A taken slot's key is compared with the key looked up; most keys are found in their first slot.
    const Slot& slot = slots_[hash & (slots_.size() - 1)];
    if (slot.keyLength != EmptySlot) PrefetchForRead(keys_.data() + slot.keyOffset);
}

void KeySet::Insert(std::string_view key, std::uint64_t hash)
{
    std::size_t index = Find(key, hash);
    if (slots_[index].keyLength != EmptySlot) return;
    // Only a key of 4 GiB or more, which no memory here holds together with its name, has no slot.
    if (key.size() >= EmptySlot) throw std::bad_alloc();
    // At most half the slots are in use, so every probe sequence ends soon at an empty slot.
    if (2 * (count_ + 1) > slots_.size()) {
        Grow();
        index = Find(key, hash);
    }
    const Fingerprint fingerprint = FingerprintOf(fingerprintHash_(key));
    slots_[index] = Slot{keys_.size(), static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(hash)};
    AddToFilter(fingerprint);
    keys_.append(key);
    ++count_;
}

void KeySet::Reserve(std::size_t count, std::size_t bytes)
{
    keys_.reserve(keys_.size() + bytes);
    std::size_t slotCount = slots_.size();
    while (slotCount < 2 * (count_ + count)) slotCount *= 2;
    if (slotCount != slots_.size()) Rehash(slotCount);
}

void KeySet::Rehash(std::size_t slotCount)
{
    if (slotCount > MostSlots) throw std::bad_alloc();
    std::pmr::vector<Slot> previous(slotCount, slots_.get_allocator());
    previous.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    ClearFilter();
    for (const Slot& slot : previous) {
        if (slot.keyLength == EmptySlot) continue;
        AddToFilter(FingerprintOf(fingerprintHash_(KeyOf(slot))));
        std::size_t index = slot.hashLow & mask;
        while (slots_[index].keyLength != EmptySlot) index = (index + 1) & mask;
        slots_[index] = slot;
    }
}
