#include "key_set.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr std::size_t InitialSlots = 64;
// Sixteen filter bits per slot pair keep false hits near 2 %. Past a few MB the filter would
// miss the cache as often as the slots do, so it grows no further.
constexpr std::size_t FilterBitsPerSlot = 8;
constexpr std::size_t LargestFilterBits = std::size_t{1} << 26;

}  // namespace

KeySet::KeySet() : hash_(RandomlyKeyedHash()), slots_(InitialSlots)
{
    filter_.resize(InitialSlots * FilterBitsPerSlot / 64);
    filterMask_ = InitialSlots * FilterBitsPerSlot - 1;
}

// The two bits come from disjoint parts of the hash: the mask keeps at most its lower 26 bits.
void KeySet::AddToFilter(std::uint64_t hash)
{
    for (const std::uint64_t bit : {hash & filterMask_, (hash >> 32) & filterMask_}) {
        filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

bool KeySet::MayContain(std::uint64_t hash) const
{
    const std::uint64_t low = hash & filterMask_;
    const std::uint64_t high = (hash >> 32) & filterMask_;
    return ((filter_[low / 64] >> (low % 64)) & (filter_[high / 64] >> (high % 64)) & 1) != 0;
}

std::size_t KeySet::Find(std::string_view key, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (slot.keyLength == EmptySlot) return index;
        if (slot.hash == hash && std::string_view(keys_).substr(slot.keyOffset, slot.keyLength) == key) return index;
    }
}

bool KeySet::Contains(std::string_view key, std::uint64_t hash) const
{
    return MayContain(hash) && slots_[Find(key, hash)].keyLength != EmptySlot;
}

void KeySet::Insert(std::string_view key)
{
    const std::uint64_t hash = hash_(key);
    std::size_t index = Find(key, hash);
    if (slots_[index].keyLength != EmptySlot) return;
    // At most half the slots are in use, so every probe sequence ends soon at an empty slot.
    if (2 * (count_ + 1) > slots_.size()) {
        Grow();
        index = Find(key, hash);
    }
    slots_[index] = Slot{hash, keys_.size(), key.size()};
    AddToFilter(hash);
    keys_.append(key);
    ++count_;
}

void KeySet::Grow()
{
    std::vector<Slot> previous(2 * slots_.size());
    previous.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    const std::size_t filterBits = std::min(slots_.size() * FilterBitsPerSlot, LargestFilterBits);
    filter_.assign(filterBits / 64, 0);
    filterMask_ = filterBits - 1;
    for (const Slot& slot : previous) {
        if (slot.keyLength == EmptySlot) continue;
        AddToFilter(slot.hash);
        std::size_t index = slot.hash & mask;
        while (slots_[index].keyLength != EmptySlot) index = (index + 1) & mask;
        slots_[index] = slot;
    }
}
