#include "twin_report.h"

#include <cstdint>
#include <memory_resource>
#include <numeric>
#include <string>
#include <vector>

#include "key_set.h"
#include "name_key.h"
#include "plain_names.h"
#include "prefetch.h"

namespace {

constexpr std::string_view TwinSuffix = "32";

void PrefetchAhead(const NameList& names, std::size_t index)
{
    if (index + PrefetchDistance < names.size()) PrefetchForRead(names.StartOf(index + PrefetchDistance));
}

// Fetches the name that `indices` names PrefetchDistance places after `at`.
void PrefetchAhead(const NameList& names, const std::pmr::vector<std::size_t>& indices, std::size_t at)
{
    if (at + PrefetchDistance < indices.size()) PrefetchForRead(names.StartOf(indices[at + PrefetchDistance]));
}

// Appending "32" to a name appends it to the key, so only names ending in "32" can be twins: the
// set holds the keys of those names with the suffix removed, and a name has a twin when its own
// key is in the set. The digests, made for `comparison`, say which names end in "32" and give
// each ASCII name's fingerprint, so that only names whose fingerprint may be in the set are read
// again: the names lie scattered over the file, and every read of a name is likely a miss in the
// cache.
NameList ReportTwinsBySuffix(const NameList& names, const NameComparison& comparison, const NameDigests& digests)
{
    KeySet twinBases(digests.hash, names.resource());
    const std::size_t twinBaseBytes =
        std::accumulate(digests.endingIn32.begin(), digests.endingIn32.end(), std::size_t{0},
                        [&names](std::size_t bytes, std::size_t index) { return bytes + names[index].size(); });
    twinBases.Reserve(digests.endingIn32.size(), twinBaseBytes);
    std::string key;
    for (std::size_t at = 0; at < digests.endingIn32.size(); ++at) {
        PrefetchAhead(names, digests.endingIn32, at);
        const std::string_view name = names[digests.endingIn32[at]];
        WriteNameKey(comparison, name.substr(0, name.size() - TwinSuffix.size()), key);
        twinBases.Insert(key);
    }

    NameList report(names.base());
    if (twinBases.Empty()) return report;
    // Names beyond ASCII get their fingerprints from their keys. The few names whose fingerprint
    // may be in the set are gathered first, so that each can be fetched well before it is read.
    std::pmr::vector<std::size_t> candidates(names.resource());
    auto notAscii = digests.notAscii.begin();
    for (std::size_t index = 0; index < names.size(); ++index) {
        const bool isAscii = notAscii == digests.notAscii.end() || *notAscii != index;
        if (!isAscii) ++notAscii;
        const KeySet::Fingerprint fingerprint =
            isAscii ? digests.fingerprints[index] : FingerprintOfKey(comparison, digests.hash, names[index], key);
        if (twinBases.MayContain(fingerprint)) candidates.push_back(index);
    }
    for (std::size_t at = 0; at < candidates.size(); ++at) {
        PrefetchAhead(names, candidates, at);
        const std::string_view name = names[candidates[at]];
        WriteNameKey(comparison, name, key);
        if (twinBases.Contains(key)) report.push_back(name);
    }
    return report;
}

// Without that property a name equal to a twin may be spelt quite differently, so the set holds
// the key of every name, and a name has a twin when the key of the name followed by "32" is in it.
NameList ReportTwinsByFullKeys(const NameList& names, const NameComparison& comparison)
{
    KeySet nameKeys;
    // Slots for every name before it is filled, as in the suffix path: growing a large set step by
    // step faults in fresh memory and moves every slot each time. The keys' own bytes grow as
    // they come, since their length is known only once they are made.
    nameKeys.Reserve(names.size(), 0);
    std::string key;
    for (std::size_t index = 0; index < names.size(); ++index) {
        PrefetchAhead(names, index);
        WriteNameKey(comparison, names[index], key);
        nameKeys.Insert(key);
    }

    NameList report(names.base());
    std::string twin;
    for (std::size_t index = 0; index < names.size(); ++index) {
        PrefetchAhead(names, index);
        twin.assign(names[index]).append(TwinSuffix);
        WriteNameKey(comparison, twin, key);
        if (nameKeys.Contains(key)) report.push_back(names[index]);
    }
    return report;
}

}  // namespace

NameList ReportTwins(const NameList& names, const NameComparison& comparison, const NameDigests* digests)
{
    // The gathering's digests fold ASCII letters; any other comparison makes its own.
    const auto bySuffix = [&names, digests](const NameComparison& suffixComparison) {
        if (digests != nullptr && suffixComparison.asciiFoldsLikeC) {
            return ReportTwinsBySuffix(names, suffixComparison, *digests);
        }
        return ReportTwinsBySuffix(names, suffixComparison,
                                   DigestNames(names, suffixComparison, RandomlySeededFastHash()));
    };
    // One set insertion and one lookup per name keep the report linear in the number of names.
    if (comparison.asciiFoldsLikeC && comparison.suffixCarriesOver) return bySuffix(comparison);
    // Elsewhere (Windows, GB18030, Turkish) a file whose names are all plain, as nearly all are,
    // is compared by ASCII case folding all the same: one more pass over the names proves it.
    if (FoldsLikeAscii(comparison, BytesOfNames(names))) return bySuffix(AsciiCaseFolding());
    return comparison.suffixCarriesOver ? bySuffix(comparison) : ReportTwinsByFullKeys(names, comparison);
}
