#include "streamed_names.h"

#include <algorithm>
#include <bit>
#include <cstdint>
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

// What one read call costs, counted in bytes copied (a call is dear on a virtual machine, and
// dearer under wine): a window holding few of the names wanted is read name by name, one with four
// or more whole.
constexpr std::uint64_t ReadCallBytes = std::uint64_t{64} << 10;

// Every name keeps its bytes while they are at most this share of the string table.
constexpr std::uint64_t KeepEveryShare = 16;
// The bytes a function's name takes at the least in practice, its zero byte included: where the
// functions' names, counted so, take more than that share, only the report's are kept from the start.
constexpr std::uint64_t FewestNameBytes = 8;

// The window a table is read through: the one asked for, rounded down to a power of two, or one
// that holds the whole table where the table is to be held.
unsigned WindowShiftFor(const StreamedNames::Options& options, std::uint64_t tableSize)
{
    const auto widthOf = [](std::uint64_t bytes) {
        return static_cast<unsigned>(std::bit_width(std::max<std::uint64_t>(bytes, 1)));
    };
    return tableSize <= options.holdTableBytes ? widthOf(tableSize) : widthOf(options.windowBytes) - 1;
}

// What is read of a name read again by itself: most names end in it.
constexpr std::uint64_t AloneReadBytes = 256;

// Orders the names window by window, by the window their start falls in (start >> windowShift),
// keeping symbol-table order within a window: a counting sort. Fills `places` with each name's
// place and `ordered` with its start, in that order.
void OrderByWindow(std::span<const std::uint32_t> starts, unsigned windowShift, std::uint64_t tableSize,
                   std::pmr::vector<std::uint32_t>& places, std::pmr::vector<std::uint32_t>& ordered)
{
    const std::uint64_t windows = ((tableSize - 1) >> windowShift) + 1;
    std::pmr::vector<std::uint32_t> next(static_cast<std::size_t>(windows) + 1, 0, places.get_allocator());
    for (const std::uint32_t start : starts) ++next[static_cast<std::size_t>(std::uint64_t{start} >> windowShift) + 1];
    for (std::size_t window = 1; window < next.size(); ++window) next[window] += next[window - 1];
    places.resize(starts.size());
    ordered.resize(starts.size());
    for (std::size_t place = 0; place < starts.size(); ++place) {
        const std::uint32_t at = next[static_cast<std::size_t>(std::uint64_t{starts[place]} >> windowShift)]++;
        places[at] = static_cast<std::uint32_t>(place);
        ordered[at] = starts[place];
    }
}

// The length of the name at `start`, read from `file` a block at a time: a name too long for its
// window. Nothing where no zero byte comes before the table's end.
std::optional<std::uint64_t> FindNameEnd(const ByteSource& file, std::uint64_t tableOffset, std::uint64_t tableSize,
                                         std::uint64_t start, std::span<std::uint8_t> block)
{
    for (std::uint64_t at = start; at < tableSize;) {
        const std::span<std::uint8_t> part =
            block.first(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), tableSize - at)));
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
                             std::pmr::memory_resource* memory, NameBytesBound& bound, const Options& options)
    : file_(sections.File()),
      tableOffset_(symbols.stringTableOffset),
      tableSize_(symbols.stringTableSize),
      windowShift_(WindowShiftFor(options, symbols.stringTableSize)),
      windowBytes_(std::uint64_t{1} << windowShift_),
      holdsTable_(symbols.stringTableSize <= windowBytes_),
      memory_(memory),
      keepEvery_(true),
      // Every name is kept while the names are a small part of the table, as in an unstripped
      // program, where reading the table again would cost more than holding them.
      keepEveryBytes_(options.keep == Keep::Every || symbols.stringTableSize <= windowBytes_
                          ? ~std::uint64_t{0}
                          : symbols.stringTableSize / KeepEveryShare),
      places_(memory),
      starts_(memory),
      digests_(options.fingerprintHash, memory),
      keptText_(memory),
      keptStarts_(memory),
      keptIndices_(memory)
{
    if (options.noteBytes) digests_.bytes.emplace();
    FirstPass(sections, symbols, bound);
    if (digests_.bytes) {
        for (std::size_t byte = 0; byte < bytesSeen_.size(); ++byte) (*digests_.bytes)[byte] = bytesSeen_[byte];
    }
}

namespace {

bool IsIdentifierByte(std::size_t byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_';
}

// How many names' bytes are noted one by one between two looks at which letters, digits and '_'
// have been seen.
constexpr std::uint32_t NamesBetweenLooks = 256;

}  // namespace

void StreamedNames::NoteBytes(std::string_view name)
{
    for (const char byte : name) bytesSeen_[static_cast<unsigned char>(byte)] = true;
    if (++namesNotedByBytes_ % NamesBetweenLooks != 0) return;
    // The identifier bytes seen so far, as a set the vector comparisons test a name against.
    IdentifierBytes seen;
    bool fewUnseen = true;
    for (std::size_t byte = 0; byte < bytesSeen_.size() && fewUnseen; ++byte) {
        if (IsIdentifierByte(byte) && !bytesSeen_[byte]) fewUnseen = seen.LeaveOut(static_cast<std::uint8_t>(byte));
    }
    if (fewUnseen) seenIdentifierBytes_ = seen;
}

inline void StreamedNames::Record(std::uint32_t index, std::string_view name, std::uint64_t room, bool ascii,
                                  std::uint64_t foldedHash)
{
    // Names are recorded in the order they are numbered, so their fingerprints are appended.
    digests_.fingerprints.push_back(KeySet::FingerprintOf(foldedHash));
    const bool endsInSuffix = name.ends_with(TwinSuffix);
    // Once nearly every letter, digit and '_' has been seen, as soon happens, most names bring no
    // byte not noted already, which vector comparisons tell at once.
    if (digests_.bytes &&
        !(seenIdentifierBytes_ &&
          seenIdentifierBytes_->HoldsEach(reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), room))) {
        NoteBytes(name);
    }
    // Most names of a large table need no more than their fingerprint, and a table held holds them.
    if (endsInSuffix || !ascii || (keepEvery_ && !holdsTable_)) Note(index, name, endsInSuffix, !ascii);
}

void StreamedNames::Note(std::uint32_t index, std::string_view name, bool endsInSuffix, bool beyondAscii)
{
    if (endsInSuffix) {
        digests_.endingIn32.push_back(index);
        digests_.endingIn32Bytes += name.size();
    }
    if (beyondAscii) digests_.notAscii.push_back(index);
    if (!holdsTable_) Keep(index, name, endsInSuffix || beyondAscii);
}

void StreamedNames::FirstPass(const ElfSections& sections, const SymbolTableLocation& symbols, NameBytesBound& bound)
{
    const NameBytesBound boundBefore = bound;
    {
        FunctionStarts collected = CollectFunctionStarts(sections, symbols, memory_);
        // A malformed table is examined again in symbol-table order, so that the message names the
        // first symbol at fault, whichever the windows met first.
        if (collected.anyPastTable) ThrowFirstNameProblem(sections, symbols, boundBefore, memory_);
        if (collected.starts.empty()) return;
        // Places are 32 bits: only a symbol table of more than 64 GiB could hold more functions.
        if (collected.starts.size() > UINT32_MAX) {
            throw InputError("more than " + std::to_string(UINT32_MAX) + " global function symbols, more than one "
                             "list of names holds");
        }
        if (holdsTable_) {
            // One window: the names are in symbol-table order already, each its own place.
            starts_ = std::move(collected.starts);
        } else {
            OrderByWindow(collected.starts, windowShift_, tableSize_, places_, starts_);
            // The starts in symbol-table order are done with, and a fingerprint takes the room of a
            // start: their block, brought in already, takes the fingerprints.
            digests_.fingerprints = std::move(collected.starts);
            digests_.fingerprints.clear();
        }
    }
    const std::size_t count = starts_.size();
    digests_.fingerprints.reserve(count);
    // Names that would outgrow what keeping every one allows are not copied first only to be
    // dropped: the report's are kept, the rest read again.
    if (count > keepEveryBytes_ / FewestNameBytes) keepEvery_ = false;
    // While every name is kept, the kept names grow to at most this: reserved once, since each
    // growth of a large block would fault in fresh memory and copy the names again.
    if (keepEvery_ && !holdsTable_) keptText_.reserve(static_cast<std::size_t>(std::min(keepEveryBytes_, tableSize_)));

    const FreshBytes window =
        AllocateBytes(static_cast<std::size_t>(std::min(windowBytes_ + WindowSlack, tableSize_)), memory_);
    const FastHash& hash = digests_.hash;
    std::pmr::vector<std::uint8_t> block(memory_);  // where a long name's end is looked for
    std::pmr::vector<std::uint8_t> longName(memory_);
    bool problem = false;
    std::uint64_t windowStart = 0;
    std::uint64_t windowEnd = 0;
    for (std::size_t index = 0; index < count && !problem; ++index) {
        const std::uint64_t start = starts_[index];
        if (start >= windowStart + windowBytes_ || windowEnd == 0) {
            windowStart = start >> windowShift_ << windowShift_;
            windowEnd = std::min(windowStart + windowBytes_ + WindowSlack, tableSize_);
            ReadExactly(file_, tableOffset_ + windowStart, window.writable.first(static_cast<std::size_t>(windowEnd - windowStart)));
        }
        const std::uint8_t* name = window.writable.data() + (start - windowStart);
        // The names ahead in the window are fetched while this one is read.
        if (index + PrefetchDistance < count && starts_[index + PrefetchDistance] < windowStart + windowBytes_) {
            PrefetchForRead(window.writable.data() + (starts_[index + PrefetchDistance] - windowStart));
        }
        ScannedName scanned = ScanName(name, windowEnd - start, hash);
        if (!scanned.terminated) {
            // Past the window's end, the name is longer than what follows it there: its end is
            // found a block at a time, then it is read whole, once the bound allows its length.
            if (windowEnd != tableSize_) block.resize(static_cast<std::size_t>(std::min(windowBytes_, tableSize_)));
            const std::optional<std::uint64_t> length =
                windowEnd == tableSize_ ? std::nullopt : FindNameEnd(file_, tableOffset_, tableSize_, start, block);
            if (!length || *length >= NameList::Reach || !bound.Take(*length + 1)) {
                problem = true;
                break;
            }
            longName.resize(static_cast<std::size_t>(*length + 1));
            ReadExactly(file_, tableOffset_ + start, longName);
            scanned = ScanName(longName.data(), longName.size(), hash);
            if (!scanned.terminated || scanned.length != *length) throw InputError(FileChangedMessage);
            name = longName.data();
        } else if (scanned.length >= NameList::Reach || !bound.Take(scanned.length + 1)) {
            problem = true;
            break;
        }
        Record(static_cast<std::uint32_t>(index),
               std::string_view(reinterpret_cast<const char*>(name), static_cast<std::size_t>(scanned.length)),
               name == longName.data() ? longName.size() : windowEnd - start, scanned.ascii, scanned.foldedHash);
    }
    if (problem) ThrowFirstNameProblem(sections, symbols, boundBefore, memory_);
    if (holdsTable_) table_ = window.bytes;
}

void StreamedNames::Keep(std::uint32_t index, std::string_view name, bool needed)
{
    if (keepEvery_ && keptText_.size() + name.size() + 1 > keepEveryBytes_) {
        KeepOnlyWhatTheReportNeeds();
        if (!needed) return;
    }
    // Only a crafted file's names come near what one list reaches.
    if (name.size() + 1 >= NameList::Reach - keptText_.size()) {
        throw InputError("the names of the global function symbols add up to more than 4 GiB, more than one list of "
                         "names holds");
    }
    keptStarts_.push_back(static_cast<std::uint32_t>(keptText_.size()));
    if (!keepEvery_) keptIndices_.push_back(index);
    keptText_.append(name).push_back('\0');
}

void StreamedNames::KeepOnlyWhatTheReportNeeds()
{
    // Every name so far is kept, numbered as the kept ones are: those the report needs (listed by
    // the digests, both lists ascending) move down in place, in the memory already reserved.
    std::size_t suffixed = 0;
    std::size_t notAscii = 0;
    std::size_t textEnd = 0;
    for (std::uint32_t index = 0; index < keptStarts_.size(); ++index) {
        const bool endsInSuffix = suffixed < digests_.endingIn32.size() && digests_.endingIn32[suffixed] == index;
        const bool beyondAscii = notAscii < digests_.notAscii.size() && digests_.notAscii[notAscii] == index;
        suffixed += endsInSuffix ? 1 : 0;
        notAscii += beyondAscii ? 1 : 0;
        if (!endsInSuffix && !beyondAscii) continue;
        const std::string_view name = KeptName(keptStarts_[index]);
        std::memmove(keptText_.data() + textEnd, name.data(), name.size() + 1);
        keptStarts_[keptIndices_.size()] = static_cast<std::uint32_t>(textEnd);
        keptIndices_.push_back(index);
        textEnd += name.size() + 1;
    }
    keptText_.resize(textEnd);
    keptStarts_.resize(keptIndices_.size());
    keepEvery_ = false;
}

std::string_view StreamedNames::KeptName(std::uint32_t keptStart) const
{
    // Each kept name is followed by a zero byte.
    return {keptText_.data() + keptStart};
}

const char* StreamedNames::StartOf(std::size_t index) const
{
    if (holdsTable_) return reinterpret_cast<const char*>(table_.data()) + starts_[index];
    return keptText_.data() + keptStarts_[index];
}

std::string_view StreamedNames::NameOf(std::size_t index) const
{
    // Each name held or kept is followed by a zero byte, as the first pass found.
    return {StartOf(index)};
}

NameList StreamedNames::KeptList() const
{
    std::pmr::vector<std::uint32_t> byPlace(Count(), memory_);
    for (std::size_t index = 0; index < Count(); ++index) byPlace[PlaceOf(index)] = static_cast<std::uint32_t>(index);
    NameList list(holdsTable_ ? reinterpret_cast<const char*>(table_.data()) : keptText_.data(), memory_);
    list.reserve(Count());
    std::for_each(byPlace.begin(), byPlace.end(), [&](std::uint32_t index) { list.push_back(StartOf(index)); });
    return list;
}

void StreamedNames::Visit(std::span<const std::size_t> indices, const NameVisitor& visit) const
{
    if (keepEvery_) {
        // The names asked for lie apart in megabytes of kept names: each is fetched some names ahead.
        for (std::size_t at = 0; at < indices.size(); ++at) {
            if (at + PrefetchDistance < indices.size()) PrefetchForRead(StartOf(indices[at + PrefetchDistance]));
            visit(indices[at], NameOf(indices[at]));
        }
        return;
    }
    // Both lists ascend: one walk finds which names were kept.
    std::pmr::vector<std::uint32_t> unkept(memory_);
    std::size_t kept = 0;
    for (const std::size_t index : indices) {
        while (kept < keptIndices_.size() && keptIndices_[kept] < index) ++kept;
        if (kept < keptIndices_.size() && keptIndices_[kept] == index) {
            visit(index, KeptName(keptStarts_[kept]));
        } else {
            unkept.push_back(static_cast<std::uint32_t>(index));
        }
    }
    ReadAgain(unkept, visit);
}

void StreamedNames::VisitAll(const NameVisitor& visit) const
{
    if (keepEvery_) {
        for (std::size_t index = 0; index < Count(); ++index) visit(index, NameOf(index));
        return;
    }
    for (std::size_t kept = 0; kept < keptIndices_.size(); ++kept) {
        visit(keptIndices_[kept], KeptName(keptStarts_[kept]));
    }
    ReadAgain(std::nullopt, visit);
}

void StreamedNames::ReadAgain(std::optional<std::span<const std::uint32_t>> indices, const NameVisitor& visit) const
{
    if (indices && indices->empty()) return;
    // Every name but the kept ones, which both lists give in ascending order.
    std::pmr::vector<std::uint32_t> unkept(memory_);
    if (!indices) {
        unkept.reserve(Count() - keptIndices_.size());
        std::size_t kept = 0;
        for (std::uint32_t index = 0; index < Count(); ++index) {
            if (kept < keptIndices_.size() && keptIndices_[kept] == index) {
                ++kept;
            } else {
                unkept.push_back(index);
            }
        }
    }
    const std::span<const std::uint32_t> wanted = indices ? *indices : std::span<const std::uint32_t>(unkept);
    const FastHash& hash = digests_.hash;
    // The name at `index`, read again at `bytes`, with `room` bytes read from there: where it ends
    // inside them, it must be as it was first read, its fingerprint covering its length too.
    const auto check = [&](std::uint32_t index, const std::uint8_t* bytes, std::uint64_t room) {
        const ScannedName scanned = ScanName(bytes, room, hash);
        if (!scanned.terminated) return false;
        if (KeySet::FingerprintOf(scanned.foldedHash) != digests_.fingerprints[index]) {
            throw InputError(FileChangedMessage);
        }
        visit(index, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(scanned.length)));
        return true;
    };
    const FreshBytes window =
        AllocateBytes(static_cast<std::size_t>(std::min(windowBytes_ + WindowSlack, tableSize_)), memory_);
    std::pmr::vector<std::uint8_t> alone(memory_);
    std::pmr::vector<std::uint8_t> block(memory_);  // where a long name's end is looked for
    // A name read by itself: a first block most names end in, else its end found and then all of it.
    const auto readAlone = [&](std::uint32_t index) {
        const std::uint64_t start = starts_[index];
        alone.resize(static_cast<std::size_t>(std::min(AloneReadBytes, tableSize_ - start)));
        ReadExactly(file_, tableOffset_ + start, alone);
        if (check(index, alone.data(), alone.size())) return;
        block.resize(static_cast<std::size_t>(std::min(windowBytes_, tableSize_)));
        const std::optional<std::uint64_t> length = FindNameEnd(file_, tableOffset_, tableSize_, start, block);
        // The first read found no zero byte where it found one: the file changed.
        if (!length) throw InputError(FileChangedMessage);
        alone.resize(static_cast<std::size_t>(*length + 1));
        ReadExactly(file_, tableOffset_ + start, alone);
        if (!check(index, alone.data(), alone.size())) throw InputError(FileChangedMessage);
    };
    // The names are in window order: each window's are read together where they are many, else
    // one by one.
    for (std::size_t first = 0; first < wanted.size();) {
        const std::uint64_t windowIndex = std::uint64_t{starts_[wanted[first]]} >> windowShift_;
        const std::uint64_t readEnd = std::min((windowIndex << windowShift_) + windowBytes_ + WindowSlack, tableSize_);
        std::size_t last = first;
        std::uint64_t low = readEnd;
        std::uint64_t high = 0;
        for (; last < wanted.size() && std::uint64_t{starts_[wanted[last]]} >> windowShift_ == windowIndex; ++last) {
            // The names wanted lie apart in megabytes of lists: their starts, and the places the
            // report asks for as each name comes, are fetched some names ahead.
            if (last + PrefetchDistance < wanted.size()) {
                PrefetchForRead(&starts_[wanted[last + PrefetchDistance]]);
                if (!holdsTable_) PrefetchForRead(&places_[wanted[last + PrefetchDistance]]);
            }
            low = std::min<std::uint64_t>(low, starts_[wanted[last]]);
            high = std::max<std::uint64_t>(high, starts_[wanted[last]]);
        }
        high = std::min(high + AloneReadBytes, readEnd);
        if ((last - first) * ReadCallBytes >= high - low) {
            ReadExactly(file_, tableOffset_ + low, window.writable.first(static_cast<std::size_t>(high - low)));
            for (std::size_t at = first; at < last; ++at) {
                const std::uint64_t start = starts_[wanted[at]];
                if (!check(wanted[at], window.writable.data() + (start - low), high - start)) readAlone(wanted[at]);
            }
        } else {
            for (std::size_t at = first; at < last; ++at) readAlone(wanted[at]);
        }
        first = last;
    }
}
