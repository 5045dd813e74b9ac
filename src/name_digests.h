#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_set.h"
#include "keyed_hash.h"
#include "name_key.h"
#include "name_comparison.h"
#include "name_list.h"

// The set's fingerprint of the key of `name` under `comparison`: the key is hashed eight bytes at a
// time without being written down where the comparison allows, else written into `key` first.
inline KeySet::Fingerprint FingerprintOfKey(const NameComparison& comparison, const FastHash& fingerprintHash,
                                            std::string_view name, std::string& key)
{
    if (const std::optional<std::uint64_t> hash = HashNameKey(comparison, fingerprintHash, name)) {
        return KeySet::FingerprintOf(*hash);
    }
    WriteNameKey(comparison, name, key);
    return KeySet::FingerprintOf(fingerprintHash(key));
}

// A set of byte values.
using ByteSet = std::bitset<256>;

// What the report needs of each name besides its bytes, learnt while the name is first read: the
// names lie scattered over the string table, and a second pass over them would miss the cache
// once more for every name.
struct NameDigests {
    NameDigests(const FastHash& fingerprintHash, std::pmr::memory_resource* memory)
        : hash(fingerprintHash), fingerprints(memory), endingIn32(memory), notAscii(memory)
    {
    }

    FastHash hash;  // the fingerprint hash of the report's set
    // The fingerprint of each name's key under the comparison the digests were made for; the
    // gathering of names makes them for ASCII case folding, and cannot for the names in notAscii,
    // which the report fingerprints from their keys.
    std::pmr::vector<KeySet::Fingerprint> fingerprints;
    std::pmr::vector<std::size_t> endingIn32;  // the names that end in "32", ascending
    std::uint64_t endingIn32Bytes = 0;          // their bytes together, which their keys take less "32"s
    std::pmr::vector<std::size_t> notAscii;    // the names with a byte beyond ASCII, ascending
    // Every byte the names hold, where the gathering was asked to note them: a comparison that
    // does not fold ASCII as the C locale does proves from them that it does for these names.
    std::optional<ByteSet> bytes;
};
