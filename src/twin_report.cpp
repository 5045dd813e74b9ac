#include "twin_report.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The reported names, copied as they are found, each with its place in symbol-table order.
class Found {
public:
    explicit Found(std::pmr::memory_resource* memory) : names_(memory), places_(memory) {}

    // Room for up to `count` names of about `bytes` bytes together, so that adding them seldom
    // grows a block, which would copy the names and bring in fresh memory each time.
    void Reserve(std::size_t count, std::size_t bytes)
    {
        names_.Reserve(count, bytes);
        places_.reserve(count);
    }
    void Add(std::size_t place, std::string_view name)
    {
        names_.Add(name);
        places_.push_back(place);
    }
    // The position of each name found, in symbol-table order: a radix sort of their places, a few
    // bits at a time and only as many passes as the largest place needs (two for a million
    // names), where sorting by comparisons takes some twenty for each name.
    [[nodiscard]] std::pmr::vector<std::size_t> InListOrder() const
    {
        constexpr std::size_t DigitBits = 11;
        constexpr std::size_t DigitMask = (std::size_t{1} << DigitBits) - 1;
        std::pmr::vector<std::size_t> order(places_.size(), places_.get_allocator());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::pmr::vector<std::size_t> sorted(places_.size(), places_.get_allocator());
        const std::size_t largest = places_.empty() ? 0 : *std::max_element(places_.begin(), places_.end());
        const auto bits = static_cast<std::size_t>(std::bit_width(largest));
        for (std::size_t shift = 0; shift < bits; shift += DigitBits) {
            const auto digit = [this, shift](std::size_t position) { return (places_[position] >> shift) & DigitMask; };
            std::array<std::size_t, DigitMask + 2> next{};
            std::for_each(order.begin(), order.end(), [&](std::size_t position) { ++next[digit(position) + 1]; });
            std::partial_sum(next.begin(), next.end(), next.begin());
            std::for_each(order.begin(), order.end(), [&](std::size_t position) { sorted[next[digit(position)]++] = position; });
            order.swap(sorted);
        }
        return order;
    }
    [[nodiscard]] std::size_t PlaceOf(std::size_t position) const { return places_[position]; }
    // The names found, in symbol-table order, as a list of their own.
    [[nodiscard]] std::unique_ptr<HeldNames> Lines() &&
    {
        const std::pmr::vector<std::size_t> order = InListOrder();
        return std::move(names_).Finish(order);
    }

private:
    CopiedNames names_;
    std::pmr::vector<std::size_t> places_;
};

// What the report's copies of the names found reserve for each candidate.
constexpr std::size_t CandidateBytes = 16;

// Hands each name, with its key and the key's hash, to `act` some names after it comes: its slot in
// the set is fetched when it comes and the key stored there halfway, since the slots lie scattered
// over megabytes and lookups one after another would each wait for memory, where these overlap.
// The names still waiting are copies: a name read again is a view of bytes the next read replaces.
template <class Act>
class KeysAhead {
public:
    struct Entry {
        std::size_t place = 0;
        std::string name;
        std::string key;
        std::uint64_t hash = 0;
    };

    KeysAhead(const KeySet& set, const NameComparison& comparison, Act act)
        : set_(set), comparison_(comparison), act_(std::move(act))
    {
    }

    // `keyed` makes the key; `name` is handed on with it.
    void Add(std::size_t place, std::string_view keyed, std::string_view name)
    {
        Entry& entry = waiting_[added_ % waiting_.size()];
        if (added_ >= waiting_.size()) act_(entry);
        entry.place = place;
        entry.name.assign(name);
        WriteNameKey(comparison_, keyed, entry.key);
        entry.hash = set_.HashOf(entry.key);
        set_.FetchSlot(entry.hash);
        if (added_ >= KeysBehind) set_.FetchKey(waiting_[(added_ - KeysBehind) % waiting_.size()].hash);
        ++added_;
    }
    // Hands over the names still waiting.
    void Finish()
    {
        for (std::size_t at = added_ - std::min(added_, waiting_.size()); at < added_; ++at) act_(waiting_[at % waiting_.size()]);
        added_ = 0;
    }

private:
    static constexpr std::size_t SlotsAhead = 16;
    static constexpr std::size_t KeysBehind = SlotsAhead / 2;

    const KeySet& set_;
    const NameComparison& comparison_;
    Act act_;
    std::array<Entry, SlotsAhead> waiting_;
    std::size_t added_ = 0;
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
    KeySet twinBases(digests.hash, memory);
    // Room for every base at once, since each growth of a large set moves every slot and its keys:
    // an ASCII name's key is as long as the name.
    twinBases.Reserve(digests.endingIn32.size(), static_cast<std::size_t>(digests.endingIn32Bytes -
                                                                          TwinSuffix.size() * digests.endingIn32.size()));
    KeysAhead bases(twinBases, comparison, [&twinBases](const auto& base) { twinBases.Insert(base.key, base.hash); });
    names.Visit(digests.endingIn32, [&bases](std::size_t, std::string_view name) {
        bases.Add(0, name.substr(0, name.size() - TwinSuffix.size()), {});  // only a base's key plays a part
    });
    bases.Finish();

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
    const auto pick = [&](std::size_t from, std::size_t to) {
        for (std::size_t index = from; index < to; ++index) {
            if (twinBases.MayContain(digests.fingerprints[index])) candidates.push_back(index);
        }
    };
    std::size_t asciiFrom = 0;
    for (std::size_t at = 0; at < digests.notAscii.size(); ++at) {
        const std::size_t index = digests.notAscii[at];
        pick(asciiFrom, index);
        if (twinBases.MayContain(notAsciiFingerprints[at])) candidates.push_back(index);
        asciiFrom = index + 1;
    }
    pick(asciiFrom, digests.fingerprints.size());
    // Most candidates have a twin, and most names are some sixteen bytes or more.
    found.Reserve(candidates.size(), CandidateBytes * candidates.size());
    KeysAhead lookups(twinBases, comparison, [&twinBases, &found](const auto& candidate) {
        if (twinBases.Contains(candidate.key, candidate.hash)) found.Add(candidate.place, candidate.name);
    });
    names.Visit(candidates, [&](std::size_t index, std::string_view name) {
        lookups.Add(names.PlaceOf(index), name, name);
    });
    lookups.Finish();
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
    return FindTwins(names, comparison).Lines();
}

NameList ReportTwins(const NameList& names, const NameComparison& comparison, const NameDigests* digests)
{
    const HeldNames held(OwnedBytes(), names, digests != nullptr ? std::optional<NameDigests>(*digests) : std::nullopt);
    NameList report(names.base());
    const Found found = FindTwins(held, comparison);
    const std::pmr::vector<std::size_t> order = found.InListOrder();
    std::for_each(order.begin(), order.end(), [&](std::size_t position) { report.push_back(names[found.PlaceOf(position)]); });
    return report;
}
