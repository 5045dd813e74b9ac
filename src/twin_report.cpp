#include "twin_report.h"

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "copied_names.h"
#include "key_set.h"
#include "name_key.h"
#include "plain_names.h"

namespace {

constexpr std::string_view TwinSuffix = "32";

// Strings end to end in one block, each found by where it ends: few allocations for many names.
class Strings {
public:
    explicit Strings(std::pmr::memory_resource* memory) : text_(memory), ends_(memory) {}

    void Add(std::string_view bytes)
    {
        text_.append(bytes);
        ends_.push_back(text_.size());
    }
    [[nodiscard]] std::size_t Count() const { return ends_.size(); }
    [[nodiscard]] std::size_t Bytes() const { return text_.size(); }
    [[nodiscard]] std::string_view operator[](std::size_t at) const
    {
        const std::size_t start = at == 0 ? 0 : ends_[at - 1];
        return std::string_view(text_).substr(start, ends_[at] - start);
    }

private:
    std::pmr::string text_;
    std::pmr::vector<std::size_t> ends_;
};

// The reported names, each with its place in symbol-table order. The names are those read for the
// report (the candidates, in the suffix path), held once; each found one is noted by its position.
class Found {
public:
    explicit Found(std::pmr::memory_resource* memory) : names_(memory), places_(memory) {}

    // Holds a name read for the report; returns its position.
    std::size_t Hold(std::string_view name)
    {
        names_.Add(name);
        return names_.Count() - 1;
    }
    [[nodiscard]] std::string_view Held(std::size_t held) const { return names_[held]; }
    void Reserve(std::size_t count) { places_.reserve(count); }
    void Add(std::size_t place, std::size_t held) { places_.emplace_back(place, held); }
    [[nodiscard]] std::size_t Count() const { return places_.size(); }
    [[nodiscard]] std::size_t Bytes() const
    {
        return std::accumulate(places_.begin(), places_.end(), std::size_t{0},
                               [this](std::size_t bytes, const auto& place) { return bytes + names_[place.second].size(); });
    }
    // The names found, in symbol-table order.
    template <class Act>
    void ForEachInListOrder(Act&& act)
    {
        std::sort(places_.begin(), places_.end());
        for (const auto& [place, held] : places_) act(place, names_[held]);
    }

private:
    Strings names_;
    std::pmr::vector<std::pair<std::size_t, std::size_t>> places_;
};

// The set's slots are scattered over megabytes: in a loop over many keys, each key's slot is
// fetched this many keys ahead of its lookup, and the key stored there half as many ahead, so that
// the cache misses overlap instead of coming one after another.
constexpr std::size_t SlotsAhead = 16;
constexpr std::size_t KeysAhead = SlotsAhead / 2;

// Appending "32" to a name appends it to the key, so only names ending in "32" can be twins: the
// set holds the keys of those names with the suffix removed, and a name has a twin when its own
// key is in the set. The digests, made for `comparison`, say which names end in "32" and give
// each ASCII name's fingerprint, so that only names whose fingerprint may be in the set are read
// again: the names lie scattered over the file, and most of them are never read twice.
Found ReportTwinsBySuffix(const NameReader& names, const NameComparison& comparison, const NameDigests& digests)
{
    std::pmr::memory_resource* const memory = names.Memory();
    std::string key;
    KeySet twinBases(digests.hash, memory);
    {
        // The keys of the names ending in "32", the suffix removed, and their hashes: gathered
        // first, then inserted with their slots fetched ahead.
        Strings baseKeys(memory);
        std::pmr::vector<std::uint64_t> baseHashes(memory);
        baseHashes.reserve(digests.endingIn32.size());
        names.Visit(digests.endingIn32, [&](std::size_t, std::string_view name) {
            WriteNameKey(comparison, name.substr(0, name.size() - TwinSuffix.size()), key);
            baseKeys.Add(key);
            baseHashes.push_back(twinBases.HashOf(key));
        });
        twinBases.Reserve(baseKeys.Count(), baseKeys.Bytes());
        for (std::size_t at = 0; at < baseKeys.Count(); ++at) {
            if (at + SlotsAhead < baseKeys.Count()) twinBases.FetchSlot(baseHashes[at + SlotsAhead]);
            twinBases.Insert(baseKeys[at], baseHashes[at]);
        }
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
    // The candidates are read first, each held with its key's hash, and then looked up together.
    std::pmr::vector<std::size_t> readIndices(memory);
    std::pmr::vector<std::uint64_t> readHashes(memory);
    readIndices.reserve(candidates.size());
    readHashes.reserve(candidates.size());
    names.Visit(candidates, [&](std::size_t index, std::string_view name) {
        WriteNameKey(comparison, name, key);
        found.Hold(name);
        readIndices.push_back(index);
        readHashes.push_back(twinBases.HashOf(key));
    });
    found.Reserve(readIndices.size());
    candidates.clear();
    candidates.shrink_to_fit();
    for (std::size_t at = 0; at < readIndices.size(); ++at) {
        if (at + SlotsAhead < readIndices.size()) twinBases.FetchSlot(readHashes[at + SlotsAhead]);
        if (at + KeysAhead < readIndices.size()) twinBases.FetchKey(readHashes[at + KeysAhead]);
        WriteNameKey(comparison, found.Held(at), key);
        if (twinBases.Contains(key, readHashes[at])) found.Add(names.PlaceOf(readIndices[at]), at);
    }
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
        if (nameKeys.Contains(key)) found.Add(names.PlaceOf(index), found.Hold(name));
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
    lines.Reserve(found.Count(), found.Bytes());
    found.ForEachInListOrder([&lines](std::size_t, std::string_view name) { lines.Add(name); });
    return std::move(lines).Finish();
}

NameList ReportTwins(const NameList& names, const NameComparison& comparison, const NameDigests* digests)
{
    const HeldNames held(OwnedBytes(), names, digests != nullptr ? std::optional<NameDigests>(*digests) : std::nullopt);
    NameList report(names.base());
    Found found = FindTwins(held, comparison);
    found.ForEachInListOrder([&](std::size_t place, std::string_view) { report.push_back(names[place]); });
    return report;
}
