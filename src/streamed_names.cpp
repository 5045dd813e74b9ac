#include "streamed_names.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "name_scan.h"
#include "prefetch.h"

namespace {

// A window is read with this many bytes more, so that a name starting near its end is whole in it;
// a longer one is found and read apart.
constexpr std::uint64_t WindowSlack = std::uint64_t{4} << 10;

// What one read call costs, counted in bytes copied: a window holding few of the names wanted is
// read name by name, a busy one whole.
constexpr std::uint64_t ReadCallBytes = std::uint64_t{8} << 10;

// Names grouped by the window their start falls in, windows in table order: a counting sort by
// start / window size, which keeps symbol-table order within a window.
struct WindowGroups {
    std::pmr::vector<std::uint32_t> order;  // indices of names, window by window
    std::pmr::vector<std::uint32_t> ends;   // where each window's names end in `order`
};

// `forEachWanted(use)` calls use(index) for each name wanted, in ascending order; it is called twice.
template <class ForEachWanted>
WindowGroups GroupByWindow(std::span<const std::uint32_t> starts, std::uint64_t windowBytes, std::uint64_t tableSize,
                           ForEachWanted&& forEachWanted, std::pmr::memory_resource* memory)
{
    const std::uint64_t windows = (tableSize + windowBytes - 1) / windowBytes;
    WindowGroups groups{std::pmr::vector<std::uint32_t>(memory),
                        std::pmr::vector<std::uint32_t>(static_cast<std::size_t>(windows) + 1, 0, memory)};
    std::uint64_t wanted = 0;
    forEachWanted([&](std::uint32_t index) {
        ++groups.ends[static_cast<std::size_t>(starts[index] / windowBytes) + 1];
        ++wanted;
    });
    for (std::size_t window = 1; window < groups.ends.size(); ++window) groups.ends[window] += groups.ends[window - 1];
    groups.order.resize(static_cast<std::size_t>(wanted));
    // ends[w] is where window w's names begin until each is placed, then where they end.
    forEachWanted([&](std::uint32_t index) {
        groups.order[groups.ends[static_cast<std::size_t>(starts[index] / windowBytes)]++] = index;
    });
    groups.ends.pop_back();
    return groups;
}

// Calls use(window, first, last) for each window with names, [first, last) in `groups.order`.
template <class Use>
void ForEachWindow(const WindowGroups& groups, Use&& use)
{
    std::uint32_t first = 0;
    for (std::size_t window = 0; window < groups.ends.size(); ++window) {
        const std::uint32_t last = groups.ends[window];
        if (first != last) use(static_cast<std::uint64_t>(window), first, last);
        first = last;
    }
}

// The length of the name at `start`, read from `file` a block at a time: a name too long for its
// window. Nothing where no zero byte comes before the table's end.
std::optional<std::uint64_t> FindNameEnd(const ByteSource& file, std::uint64_t tableOffset, std::uint64_t tableSize,
                                         std::uint64_t start, std::span<std::uint8_t> block)
{
    for (std::uint64_t at = start; at < tableSize;) {
        const std::span<std::uint8_t> part = block.first(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), tableSize - at)));
        ReadExactly(file, tableOffset + at, part);
        if (const void* zero = std::memchr(part.data(), 0, part.size())) {
            return at + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - part.data()) - start;
        }
        at += part.size();
    }
    return std::nullopt;
}

constexpr std::string_view TwinSuffix = "32";

}  // namespace

StreamedNames::StreamedNames(const ElfSections& sections, const SymbolTableLocation& symbols,
                             std::pmr::memory_resource* memory, NameBytesBound& bound, FastHash fingerprintHash,
                             Keep keep, std::uint64_t windowBytes)
    : file_(sections.File()),
      tableOffset_(symbols.stringTableOffset),
      tableSize_(symbols.stringTableSize),
      windowBytes_(windowBytes),
      memory_(memory),
      keepEvery_(keep == Keep::Every || symbols.stringTableSize <= windowBytes),
      starts_(memory),
      lengths_(memory),
      digests_(fingerprintHash, memory),
      keptText_(memory),
      keptStarts_(memory),
      keptIndices_(memory)
{
    FirstPass(sections, symbols, bound);
}

void StreamedNames::FirstPass(const ElfSections& sections, const SymbolTableLocation& symbols, NameBytesBound& bound)
{
    const NameBytesBound boundBefore = bound;
    FunctionStarts collected = CollectFunctionStarts(sections, symbols, memory_);
    starts_ = std::move(collected.starts);
    // A malformed table is examined again in symbol-table order, so that the message names the
    // first symbol at fault, whichever the windows met first.
    if (collected.anyPastTable) ThrowFirstNameProblem(sections, symbols, boundBefore, memory_);
    const std::size_t count = starts_.size();
    if (count == 0) return;
    lengths_.resize(count);
    digests_.fingerprints.resize(count);
    if (keepEvery_) keptStarts_.resize(count);

    const WindowGroups groups = GroupByWindow(
        starts_, windowBytes_, tableSize_,
        [count](auto&& use) {
            for (std::size_t index = 0; index < count; ++index) use(static_cast<std::uint32_t>(index));
        },
        memory_);
    const FreshBytes window =
        AllocateBytes(static_cast<std::size_t>(std::min(windowBytes_ + WindowSlack, tableSize_)), memory_);
    const FastHash& hash = digests_.hash;
    std::pmr::vector<std::uint32_t> longNames(memory_);
    bool problem = false;
    ForEachWindow(groups, [&](std::uint64_t windowIndex, std::uint32_t first, std::uint32_t last) {
        if (problem) return;
        const std::uint64_t windowStart = windowIndex * windowBytes_;
        const std::uint64_t windowEnd = std::min(windowStart + windowBytes_ + WindowSlack, tableSize_);
        const std::span<std::uint8_t> bytes = window.writable.first(static_cast<std::size_t>(windowEnd - windowStart));
        ReadExactly(file_, tableOffset_ + windowStart, bytes);
        for (std::uint32_t at = first; at < last; ++at) {
            if (at + PrefetchDistance < last) {
                const std::uint32_t ahead = groups.order[at + PrefetchDistance];
                PrefetchForRead(&starts_[ahead]);
                PrefetchForRead(&lengths_[ahead]);
                PrefetchForRead(&digests_.fingerprints[ahead]);
            }
            const std::uint32_t index = groups.order[at];
            const std::uint64_t start = starts_[index];
            const std::uint8_t* const name = bytes.data() + (start - windowStart);
            const ScannedName scanned = ScanName(name, windowEnd - start, hash);
            if (!scanned.terminated) {
                // Unterminated where the window reaches the table's end; else only long.
                if (windowEnd == tableSize_) {
                    problem = true;
                    return;
                }
                longNames.push_back(index);
                continue;
            }
            if (scanned.length >= NameList::Reach || !bound.Take(scanned.length + 1)) {
                problem = true;
                return;
            }
            Record(index, std::string_view(reinterpret_cast<const char*>(name), static_cast<std::size_t>(scanned.length)),
                   scanned.ascii, scanned.foldedHash);
        }
    });

    // Names longer than what follows them in their window: found a block at a time, then read whole.
    std::pmr::vector<std::uint8_t> longName(memory_);
    for (const std::uint32_t index : longNames) {
        if (problem) break;
        const std::optional<std::uint64_t> length =
            FindNameEnd(file_, tableOffset_, tableSize_, starts_[index], window.writable);
        // The bound is taken before the name is read into memory of its own.
        if (!length || *length >= NameList::Reach || !bound.Take(*length + 1)) {
            problem = true;
            break;
        }
        longName.resize(static_cast<std::size_t>(*length + 1));
        ReadExactly(file_, tableOffset_ + starts_[index], longName);
        const ScannedName scanned = ScanName(longName.data(), longName.size(), hash);
        if (!scanned.terminated || scanned.length != *length) throw InputError(FileChangedMessage);
        Record(index, std::string_view(reinterpret_cast<const char*>(longName.data()), static_cast<std::size_t>(*length)),
               scanned.ascii, scanned.foldedHash);
    }
    if (problem) ThrowFirstNameProblem(sections, symbols, boundBefore, memory_);

    // The windows met the names out of symbol-table order; the lists the report reads are in it.
    std::sort(digests_.endingIn32.begin(), digests_.endingIn32.end());
    std::sort(digests_.notAscii.begin(), digests_.notAscii.end());
    if (!keepEvery_) {
        // Kept names were noted as pairs of index and start, one after the other in keptIndices_.
        std::pmr::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(memory_);
        pairs.reserve(keptIndices_.size());
        for (std::size_t at = 0; at < keptIndices_.size(); ++at) pairs.emplace_back(keptIndices_[at], keptStarts_[at]);
        std::sort(pairs.begin(), pairs.end());
        for (std::size_t at = 0; at < pairs.size(); ++at) {
            keptIndices_[at] = pairs[at].first;
            keptStarts_[at] = pairs[at].second;
        }
    }
}

void StreamedNames::Record(std::uint32_t index, std::string_view name, bool ascii, std::uint64_t foldedHash)
{
    lengths_[index] = static_cast<std::uint32_t>(name.size());
    digests_.fingerprints[index] = KeySet::FingerprintOf(foldedHash);
    const bool endsInSuffix = name.ends_with(TwinSuffix);
    if (endsInSuffix) digests_.endingIn32.push_back(index);
    if (!ascii) digests_.notAscii.push_back(index);
    if (!keepEvery_ && !endsInSuffix && ascii) return;
    // Only a crafted file's names come near what one list reaches.
    if (name.size() + 1 >= NameList::Reach - keptText_.size()) {
        throw InputError("the names of the global function symbols add up to more than 4 GiB, more than one list of "
                         "names holds");
    }
    const auto keptStart = static_cast<std::uint32_t>(keptText_.size());
    keptText_.insert(keptText_.end(), name.begin(), name.end());
    keptText_.push_back('\0');
    if (keepEvery_) {
        keptStarts_[index] = keptStart;
    } else {
        keptIndices_.push_back(index);
        keptStarts_.push_back(keptStart);
    }
}

bool StreamedNames::IsKept(std::size_t index) const
{
    return keepEvery_ || std::binary_search(keptIndices_.begin(), keptIndices_.end(), index);
}

std::uint32_t StreamedNames::KeptStart(std::size_t index) const
{
    if (keepEvery_) return keptStarts_[index];
    const auto found = std::lower_bound(keptIndices_.begin(), keptIndices_.end(), index);
    return keptStarts_[static_cast<std::size_t>(found - keptIndices_.begin())];
}

NameList StreamedNames::KeptList() const
{
    NameList list(keptText_.data(), memory_);
    list.reserve(starts_.size());
    for (std::size_t index = 0; index < starts_.size(); ++index) {
        list.push_back(std::string_view(keptText_.data() + keptStarts_[index], lengths_[index]));
    }
    return list;
}

void StreamedNames::Visit(std::span<const std::size_t> indices, const NameVisitor& visit) const
{
    std::pmr::vector<std::uint32_t> unkept(memory_);
    for (const std::size_t index : indices) {
        if (IsKept(index)) {
            visit(index, std::string_view(keptText_.data() + KeptStart(index), lengths_[index]));
        } else {
            unkept.push_back(static_cast<std::uint32_t>(index));
        }
    }
    ReadAgain(unkept, visit);
}

void StreamedNames::VisitAll(const NameVisitor& visit) const
{
    if (keepEvery_) {
        for (std::size_t index = 0; index < starts_.size(); ++index) {
            visit(index, std::string_view(keptText_.data() + keptStarts_[index], lengths_[index]));
        }
        return;
    }
    for (std::size_t at = 0; at < keptIndices_.size(); ++at) {
        visit(keptIndices_[at], std::string_view(keptText_.data() + keptStarts_[at], lengths_[keptIndices_[at]]));
    }
    ReadAgain(std::nullopt, visit);
}

void StreamedNames::ReadAgain(std::optional<std::span<const std::uint32_t>> indices, const NameVisitor& visit) const
{
    if (indices && indices->empty()) return;
    const WindowGroups groups = GroupByWindow(
        starts_, windowBytes_, tableSize_,
        [this, indices](auto&& use) {
            if (indices) {
                for (const std::uint32_t index : *indices) use(index);
                return;
            }
            // Every name but the kept ones, which both lists give in ascending order.
            auto kept = keptIndices_.begin();
            for (std::size_t index = 0; index < starts_.size(); ++index) {
                if (kept != keptIndices_.end() && *kept == index) {
                    ++kept;
                    continue;
                }
                use(static_cast<std::uint32_t>(index));
            }
        },
        memory_);
    const FastHash& hash = digests_.hash;
    // The name at `index`, whose bytes and zero byte lie at `bytes`, as it was first read.
    const auto check = [&](std::uint32_t index, const std::uint8_t* bytes) {
        const std::uint64_t length = lengths_[index];
        const ScannedName scanned = ScanName(bytes, length + 1, hash);
        if (!scanned.terminated || scanned.length != length ||
            KeySet::FingerprintOf(scanned.foldedHash) != digests_.fingerprints[index]) {
            throw InputError(FileChangedMessage);
        }
        visit(index, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    };
    const FreshBytes window =
        AllocateBytes(static_cast<std::size_t>(std::min(windowBytes_ + WindowSlack, tableSize_)), memory_);
    std::pmr::vector<std::uint8_t> alone(memory_);
    const auto readAlone = [&](std::uint32_t index) {
        alone.resize(static_cast<std::size_t>(lengths_[index]) + 1);
        ReadExactly(file_, tableOffset_ + starts_[index], alone);
        check(index, alone.data());
    };
    ForEachWindow(groups, [&](std::uint64_t windowIndex, std::uint32_t first, std::uint32_t last) {
        // The names that end inside the window's read, and the span they lie in.
        const std::uint64_t readEnd = std::min(windowIndex * windowBytes_ + windowBytes_ + WindowSlack, tableSize_);
        std::uint64_t low = readEnd;
        std::uint64_t high = 0;
        std::uint64_t inside = 0;
        for (std::uint32_t at = first; at < last; ++at) {
            const std::uint32_t index = groups.order[at];
            const std::uint64_t end = std::uint64_t{starts_[index]} + lengths_[index] + 1;
            if (end > readEnd) continue;
            low = std::min<std::uint64_t>(low, starts_[index]);
            high = std::max(high, end);
            ++inside;
        }
        const bool whole = inside != 0 && inside * ReadCallBytes >= high - low;
        if (whole) ReadExactly(file_, tableOffset_ + low, window.writable.first(static_cast<std::size_t>(high - low)));
        for (std::uint32_t at = first; at < last; ++at) {
            const std::uint32_t index = groups.order[at];
            const std::uint64_t end = std::uint64_t{starts_[index]} + lengths_[index] + 1;
            if (whole && end <= readEnd) {
                check(index, window.writable.data() + (starts_[index] - low));
            } else {
                readAlone(index);
            }
        }
    });
}
