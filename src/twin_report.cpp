#include "twin_report.h"

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include "copied_names.h"
#include "key_set.h"
#include "name_key.h"
#include "plain_names.h"

namespace {

constexpr std::string_view TwinSuffix = "32";

// The reported names, each with its place in symbol-table order, in the order they were read.
class Found {
public:
    explicit Found(std::pmr::memory_resource* memory) : places_(memory), text_(memory) {}

    void Add(std::size_t place, std::string_view name)
    {
        places_.emplace_back(place, text_.size());
        text_.append(name).push_back('\0');
    }
    // The places in symbol-table order, each with where its copy starts in Text().
    [[nodiscard]] const std::pmr::vector<std::pair<std::size_t, std::size_t>>& InListOrder()
    {
        std::sort(places_.begin(), places_.end());
        return places_;
    }
    [[nodiscard]] const std::pmr::string& Text() const { return text_; }

private:
    std::pmr::vector<std::pair<std::size_t, std::size_t>> places_;
    std::pmr::string text_;
};

// Appending "32" to a name appends it to the key, so only names ending in "32" can be twins: the
// set holds the keys of those names with the suffix removed, and a name has a twin when its own
// key is in the set. The digests, made for `comparison`, say which names end in "32" and give
// each ASCII name's fingerprint, so that only names whose fingerprint may be in the set are read
// again: the names lie scattered over the file, and most of them are never read twice.
Found ReportTwinsBySuffix(const NameReader& names, const NameComparison& comparison, const NameDigests& digests)
{
    std::pmr::memory_resource* const memory = names.Memory();
    std::string key;
    // The keys of the names ending in "32", the suffix removed, end to end.
    std::pmr::string baseKeys(memory);
    std::pmr::vector<std::size_t> baseKeyEnds(memory);
    names.Visit(digests.endingIn32, [&](std::size_t, std::string_view name) {
        WriteNameKey(comparison, name.substr(0, name.size() - TwinSuffix.size()), key);
        baseKeys.append(key);
        baseKeyEnds.push_back(baseKeys.size());
    });
    KeySet twinBases(digests.hash, memory);
    twinBases.Reserve(baseKeyEnds.size(), baseKeys.size());
    std::size_t keyStart = 0;
    for (const std::size_t keyEnd : baseKeyEnds) {
        twinBases.Insert(std::string_view(baseKeys).substr(keyStart, keyEnd - keyStart));
        keyStart = keyEnd;
    }

    Found found(memory);
    if (twinBases.Empty()) return found;
    // Names beyond ASCII get their fingerprints from their keys. The few names whose fingerprint
    // may be in the set are gathered first, then read together.
    std::pmr::vector<KeySet::Fingerprint> notAsciiFingerprints(digests.notAscii.size(), memory);
    names.Visit(digests.notAscii, [&](std::size_t index, std::string_view name) {
        const auto slot = std::lower_bound(digests.notAscii.begin(), digests.notAscii.end(), index);
        notAsciiFingerprints[static_cast<std::size_t>(slot - digests.notAscii.begin())] =
            FingerprintOfKey(comparison, digests.hash, name, key);
    });
    std::pmr::vector<std::size_t> candidates(memory);
    std::size_t notAscii = 0;
    for (std::size_t index = 0; index < digests.fingerprints.size(); ++index) {
        const bool isAscii = notAscii == digests.notAscii.size() || digests.notAscii[notAscii] != index;
        const KeySet::Fingerprint fingerprint =
            isAscii ? digests.fingerprints[index] : notAsciiFingerprints[notAscii++];
        if (twinBases.MayContain(fingerprint)) candidates.push_back(index);
    }
    names.Visit(candidates, [&](std::size_t index, std::string_view name) {
        WriteNameKey(comparison, name, key);
        if (twinBases.Contains(key)) found.Add(names.PlaceOf(index), name);
    });
    return found;
}

// Without that property a name equal to a twin may be spelt quite differently, so the set holds
// the key of every name, and a name has a twin when the key of the name followed by "32" is in it.
Found ReportTwinsByFullKeys(const NameReader& names, const NameComparison& comparison)
{
    KeySet nameKeys(RandomlySeededFastHash(), names.Memory());
    // Slots for every name before it is filled, as in the suffix path: growing a large set step by
    // step faults in fresh memory and moves every slot each time. The keys' own bytes grow as
    // they come, since their length is known only once they are made.
    nameKeys.Reserve(names.Count(), 0);
    std::string key;
    names.VisitAll([&](std::size_t, std::string_view name) {
        WriteNameKey(comparison, name, key);
        nameKeys.Insert(key);
    });

    Found found(names.Memory());
    std::string twin;
    names.VisitAll([&](std::size_t index, std::string_view name) {
        twin.assign(name).append(TwinSuffix);
        WriteNameKey(comparison, twin, key);
        if (nameKeys.Contains(key)) found.Add(names.PlaceOf(index), name);
    });
    return found;
}

Found FindTwins(const NameReader& names, const NameComparison& comparison)
{
    // The gathering's digests fold ASCII letters; any other comparison makes its own.
    const NameDigests* const digests = names.Digests();
    const auto bySuffix = [&names, digests](const NameComparison& suffixComparison) {
        if (digests != nullptr && suffixComparison.asciiFoldsLikeC) {
            return ReportTwinsBySuffix(names, suffixComparison, *digests);
        }
        return ReportTwinsBySuffix(names, suffixComparison,
                                   DigestNames(names, suffixComparison, RandomlySeededFastHash()));
    };
    // One set insertion and one lookup per name keep the report linear in the number of names.
    if (!ReportAsksForBytes(comparison)) return bySuffix(comparison);
    // Elsewhere (Windows, GB18030, Turkish) a file whose names are all plain, as nearly all are,
    // is compared by ASCII case folding all the same: one more pass over the names proves it.
    if (FoldsLikeAscii(comparison, BytesOfNames(names))) return bySuffix(AsciiCaseFolding());
    return comparison.suffixCarriesOver ? bySuffix(comparison) : ReportTwinsByFullKeys(names, comparison);
}

}  // namespace

bool ReportAsksForBytes(const NameComparison& comparison)
{
    return !(comparison.asciiFoldsLikeC && comparison.suffixCarriesOver);
}

std::unique_ptr<HeldNames> ReportTwins(const NameReader& names, const NameComparison& comparison)
{
    Found found = FindTwins(names, comparison);
    CopiedNames lines(names.Memory());
    for (const auto& [index, start] : found.InListOrder()) lines.Add(found.Text().c_str() + start);
    return std::move(lines).Finish();
}

NameList ReportTwins(const NameList& names, const NameComparison& comparison, const NameDigests* digests)
{
    const HeldNames held(OwnedBytes(), names, digests != nullptr ? std::optional<NameDigests>(*digests) : std::nullopt);
    NameList report(names.base());
    Found found = FindTwins(held, comparison);
    const auto& places = found.InListOrder();
    std::for_each(places.begin(), places.end(), [&](const auto& place) { report.push_back(names[place.first]); });
    return report;
}
