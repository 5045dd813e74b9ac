#include "twin_report.h"

#include <cstdint>
#include <optional>
#include <memory_resource>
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
    if (index + PrefetchDistance < names.size()) PrefetchForRead(names[index + PrefetchDistance].data());
}

// The set's fingerprint of the key of `name`.
KeySet::Fingerprint FingerprintOfKey(const KeySet& set, const NameComparison& comparison, std::string_view name,
                                     std::string& key)
{
    if (const std::optional<std::uint64_t> hash = HashNameKey(comparison, set.FingerprintHash(), name)) {
        return KeySet::FingerprintOf(*hash);
    }
    WriteNameKey(comparison, name, key);
    return KeySet::FingerprintOf(set.FingerprintHash()(key));
}

// Appending "32" to a name appends it to the key, so only names ending in "32" can be twins: the
// set holds the keys of those names with the suffix removed, and a name has a twin when its own
// key is in the set. Each name is read once to hash its key; afterwards only names whose key's
// fingerprint may be in the set are read again. Names lie scattered over the file, so every read of a name
// is likely a miss in the cache.
NameList ReportTwinsBySuffix(const NameList& names, const NameComparison& comparison)
{
    KeySet twinBases;
    // As large as the list in proportion, so the fingerprints take their memory where the list does.
    std::pmr::vector<KeySet::Fingerprint> fingerprints(names.size(), names.resource());
    // The set is filled once its size is known: growing it step by step costs more than this
    // second read of the few names that end in "32".
    std::pmr::vector<std::size_t> twinIndices(names.resource());
    std::size_t twinBaseBytes = 0;
    std::string key;
    for (std::size_t index = 0; index < names.size(); ++index) {
        PrefetchAhead(names, index);
        const std::string_view name = names[index];
        fingerprints[index] = FingerprintOfKey(twinBases, comparison, name, key);
        if (name.ends_with(TwinSuffix)) {
            twinIndices.push_back(index);
            twinBaseBytes += name.size();
        }
    }
    twinBases.Reserve(twinIndices.size(), twinBaseBytes);
    for (const std::size_t index : twinIndices) {
        const std::string_view name = names[index];
        WriteNameKey(comparison, name.substr(0, name.size() - TwinSuffix.size()), key);
        twinBases.Insert(key);
    }

    NameList report(names.base());
    if (twinBases.Empty()) return report;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (!twinBases.MayContain(fingerprints[index])) continue;
        WriteNameKey(comparison, names[index], key);
        if (twinBases.Contains(key)) report.push_back(names[index]);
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

NameList ReportTwins(const NameList& names, const NameComparison& comparison)
{
    // One set insertion and one lookup per name keep the report linear in the number of names.
    if (comparison.asciiFoldsLikeC && comparison.suffixCarriesOver) return ReportTwinsBySuffix(names, comparison);
    // Elsewhere (Windows, GB18030, Turkish) a file whose names are all plain, as nearly all are,
    // is compared by ASCII case folding all the same: one more pass over the names proves it.
    if (FoldsLikeAscii(comparison, BytesOfNames(names))) return ReportTwinsBySuffix(names, AsciiCaseFolding());
    return comparison.suffixCarriesOver ? ReportTwinsBySuffix(names, comparison)
                                        : ReportTwinsByFullKeys(names, comparison);
}
