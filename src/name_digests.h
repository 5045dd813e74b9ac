#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "key_set.h"
#include "keyed_hash.h"
#include "name_key.h"
#include "name_list.h"

// What the report needs of each name besides its bytes, learnt while the name is first read: the
// names lie scattered over the string table, and a second pass over them would miss the cache
// once more for every name. Valid for comparisons by ASCII case folding.
struct NameDigests {
    NameDigests(FastHash fingerprintHash, std::pmr::memory_resource* memory)
        : hash(fingerprintHash), fingerprints(memory), endingIn32(memory), notAscii(memory)
    {
    }

    // Records the next name, given the hash of its ASCII-folded bytes and whether it has a byte
    // beyond ASCII.
    void Add(std::string_view name, std::uint64_t foldedHash, bool ascii)
    {
        const std::size_t index = fingerprints.size();
        fingerprints.push_back(KeySet::FingerprintOf(foldedHash));
        if (name.ends_with("32")) endingIn32.push_back(index);
        if (!ascii) notAscii.push_back(index);
    }

    FastHash hash;  // the fingerprint hash of the report's set
    // KeySet fingerprints of each name's ASCII folding; meaningless for the names in notAscii.
    std::pmr::vector<KeySet::Fingerprint> fingerprints;
    std::pmr::vector<std::size_t> endingIn32;  // the names that end in "32", in list order
    std::pmr::vector<std::size_t> notAscii;    // the names with a byte beyond ASCII, in list order
};

// The digests of a list gathered without them.
inline NameDigests DigestNames(const NameList& names, FastHash fingerprintHash)
{
    NameDigests digests(fingerprintHash, names.resource());
    digests.fingerprints.reserve(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string_view name = names[index];
        std::uint64_t seen = 0;
        const std::uint64_t hash = fingerprintHash.HashWords(name.size(), [name, &seen](std::size_t word) {
            const std::uint64_t bytes = LoadLittleEndianWord(name, word);
            seen |= bytes;
            return LowerAsciiCapitals(bytes);
        });
        digests.Add(name, hash, (seen & NonAsciiBits) == 0);
    }
    return digests;
}
