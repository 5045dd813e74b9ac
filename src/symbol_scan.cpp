#include "symbol_scan.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "name_key.h"
#include "prefetch.h"

using namespace ELFFormat;

namespace {

// How far past a name's start its second cache line is fetched: most names are shorter.
constexpr std::uint64_t NameLineSpan = 40;

}  // namespace

SymbolTableLocation ScanSections(const ElfSections& sections)
{
    SymbolTableLocation symbols;
    symbols.kind = sections.Header().kind;
    for (std::uint64_t index = 0; index < sections.DistinctCount(); ++index) {
        const std::uint32_t type = sections.Type(index);
        if (type == SHT_SYMTAB) {
            symbols.present = true;
            symbols.sectionIndex = index;
            break;
        }
        symbols.dynamicSymbols = symbols.dynamicSymbols || type == SHT_DYNSYM;
    }
    if (!symbols.present) return symbols;

    const std::uint64_t symtab = symbols.sectionIndex;
    const std::string symtabName = "symbol table (section " + std::to_string(symtab) + ")";
    symbols.offset = sections.Offset(symtab);
    symbols.size = sections.Size(symtab);
    symbols.entrySize = sections.EntrySize(symtab);
    sections.CheckInsideFile(symtab, symtabName);
    if (symbols.entrySize == 0 && symbols.size != 0) {
        throw InputError(symtabName + " has sh_entsize 0 but sh_size " + std::to_string(symbols.size));
    }

    // Names live in the string table that sh_link names, not in whichever string table comes first.
    const std::uint64_t link = sections.Link(symtab);
    if (link >= sections.Count()) {
        throw InputError(symtabName + " has sh_link " + std::to_string(link) + ", but " + std::string(sections.Whole()) +
                         " has only " + std::to_string(sections.Count()) + " sections");
    }
    const std::uint32_t linkType = sections.Type(link);
    if (linkType != SHT_STRTAB) {
        throw InputError(symtabName + " has sh_link " + std::to_string(link) + ", a section of type " +
                         std::to_string(linkType) + ", not a string table (type 3)");
    }
    symbols.stringTableIndex = link;
    symbols.stringTableOffset = sections.Offset(link);
    symbols.stringTableSize = sections.Size(link);
    sections.CheckInsideFile(link, "string table (section " + std::to_string(link) + ") of the " + symtabName);
    return symbols;
}

namespace {

// A name as one pass over its bytes finds it: its length up to the terminating zero byte and the
// hash of its ASCII-folded bytes, and whether it has a byte beyond ASCII.
struct ScannedName {
    bool terminated = false;  // false when no zero byte lies within the room given
    std::uint64_t length = 0;
    std::uint64_t foldedHash = 0;
    bool ascii = true;
};

// Reads the name at `start` eight bytes at a time, never past `room` bytes, finding its end and
// hashing it on the way: the bytes are read once, where finding the end and hashing apart would
// read them twice.
ScannedName ScanName(const std::uint8_t* start, std::uint64_t room, const FastHash& hash)
{
    std::uint64_t state = hash.Start();
    std::uint64_t seen = 0;
    for (std::uint64_t at = 0; at < room; at += 8) {
        const std::uint64_t available = std::min<std::uint64_t>(room - at, 8);
        std::uint64_t word = 0;
        if (available == 8) {
            word = ::LoadLittleEndian<std::uint64_t>(start + at);
        } else {
            for (std::uint64_t byte = 0; byte < available; ++byte) word |= std::uint64_t{start[at + byte]} << (8 * byte);
        }
        // The high bit of every zero byte: adding 0x7F to a byte's low seven bits carries into its
        // high bit unless they are all clear, and no byte carries into the next. Bytes past the
        // room read as zeros but do not count.
        std::uint64_t zeros = ~(((word & ~NonAsciiBits) + ~NonAsciiBits) | word | ~NonAsciiBits);
        if (available < 8) zeros &= (std::uint64_t{1} << (8 * available)) - 1;
        if (zeros == 0) {
            seen |= word;
            state = FastHash::Absorb(state, LowerAsciiCapitals(word));
            continue;
        }
        const auto tail = static_cast<std::uint64_t>(std::countr_zero(zeros)) / 8;
        const std::uint64_t length = at + tail;
        if (tail != 0) {
            const std::uint64_t last = word & ((std::uint64_t{1} << (8 * tail)) - 1);
            seen |= last;
            state = FastHash::Absorb(state, LowerAsciiCapitals(last));
        }
        return {true, length, FastHash::Finish(state, length), (seen & NonAsciiBits) == 0};
    }
    return {};
}

// The symbol table is read in order through one buffer of at most this many bytes, reused: it is
// never held whole, and the buffer stays in the cache while the names are read.
constexpr std::uint64_t SymbolStreamBytes = std::uint64_t{256} << 10;

// The walk over the symbol entries, written once and compiled for each kind of file, so that the
// loop over a million entries reads each field with no decision about where or in which order.
template <ByteOrder Order, const ClassLayout& Layout>
NameList CollectNames(const ElfSections& sections, const SymbolTableLocation& symbols, ByteView stringTable,
                      std::pmr::memory_resource* memory, NameBytesBound& bound, NameDigests* digests)
{
    const ByteSource& file = sections.File();
    constexpr std::uint64_t ST_INFO = Layout.st_info;
    constexpr std::uint64_t SymbolEntryBytesRead = Layout.symbolEntryBytesRead;
    // Names start at st_name, 32 bits, past the string table's start: the list's base.
    const std::uint8_t* const strings = stringTable.data();
    const std::uint64_t stringsSize = stringTable.size();
    NameList names(reinterpret_cast<const char*>(strings), memory);
    if (!symbols.present || symbols.size == 0) return names;

    const std::uint64_t count = symbols.size / symbols.entrySize;
    if (count == 0) return names;
    const std::uint64_t entrySize = symbols.entrySize;
    // Entries are sh_entsize apart and 16 or 24 bytes are read at each, so with a smaller sh_entsize
    // the last entry can reach past the table; checking it covers every entry before it.
    const std::uint64_t lastEntry = symbols.offset + (count - 1) * entrySize;
    if (!FitsIn(file.Size(), lastEntry, SymbolEntryBytesRead)) {
        ThrowOutsideFile(file.Size(), "symbol " + std::to_string(count - 1), lastEntry, SymbolEntryBytesRead,
                         sections.Whole());
    }

    const FastHash fingerprintHash = digests != nullptr ? digests->hash : FastHash(0);

    const std::string stringTableName = "string table (section " + std::to_string(symbols.stringTableIndex) +
                                        ", " + std::to_string(stringsSize) + " bytes at " +
                                        Hex(symbols.stringTableOffset) + ")";
    // The entries [first, first + runCount), the first of them at the start of `run`.
    const auto collectRun = [&](ByteView run, std::uint64_t first, std::uint64_t runCount) {
        for (std::uint64_t local = 0; local < runCount; ++local) {
            if (local + PrefetchDistance < runCount) {
                const std::uint64_t ahead = (local + PrefetchDistance) * entrySize;
                const std::uint32_t aheadName = Load32<Order>(run, ahead + ST_NAME);
                if (run[ahead + ST_INFO] == GlobalFunctionInfo && aheadName < stringsSize) {
                    // A name may cross into the next cache line: both lines are fetched.
                    PrefetchForRead(strings + aheadName);
                    PrefetchForRead(strings + std::min<std::uint64_t>(aheadName + NameLineSpan, stringsSize - 1));
                }
            }
            const std::uint64_t entry = local * entrySize;
            if (run[entry + ST_INFO] != GlobalFunctionInfo) continue;

            // A name ends with a zero byte inside its string table: only that table was read.
            const std::uint64_t index = first + local;
            const std::uint32_t stName = Load32<Order>(run, entry + ST_NAME);
            if (stName >= stringsSize) {
                throw InputError("name of symbol " + std::to_string(index) + " (st_name " + Hex(stName) +
                                 ") starts past the end of its " + stringTableName);
            }
            const auto* start = strings + stName;
            const ScannedName scanned = ScanName(start, stringsSize - stName, fingerprintHash);
            if (!scanned.terminated) {
                throw InputError("name of symbol " + std::to_string(index) + " (st_name " + Hex(stName) +
                                 ") has no terminating zero byte before the end of its " + stringTableName);
            }
            const std::uint64_t length = scanned.length;
            if (length >= NameList::Reach) {
                throw InputError("name of symbol " + std::to_string(index) + " (st_name " + Hex(stName) + ") is " +
                                 std::to_string(length) + " bytes long, more than a name may be (4 GiB)");
            }
            const std::string_view name(reinterpret_cast<const char*>(start), static_cast<std::size_t>(length));
            names.push_back(name);
            if (digests != nullptr) digests->Add(name, KeySet::FingerprintOf(scanned.foldedHash), scanned.ascii);
            if (!bound.Take(length + 1)) {
                throw InputError("the names of the global function symbols overlap so much that together they exceed " +
                                 bound.Description() + " (reached at symbol " + std::to_string(index) + ")");
            }
        }
    };

    // The bytes that `runCount` entries from the start of a run span.
    const auto runBytes = [entrySize](std::uint64_t runCount) {
        return (runCount - 1) * entrySize + SymbolEntryBytesRead;
    };
    if (runBytes(count) <= SymbolStreamBytes) {
        collectRun(ReadOwned(file, symbols.offset, runBytes(count), memory).View(), 0, count);
        return names;
    }
    const std::uint64_t perRun =
        entrySize > SymbolStreamBytes - SymbolEntryBytesRead ? 1 : (SymbolStreamBytes - SymbolEntryBytesRead) / entrySize + 1;
    const FreshBytes buffer = AllocateBytes(static_cast<std::size_t>(runBytes(perRun)), memory);
    for (std::uint64_t first = 0; first < count; first += perRun) {
        const std::uint64_t runCount = std::min(perRun, count - first);
        const std::span<std::uint8_t> run = buffer.writable.first(static_cast<std::size_t>(runBytes(runCount)));
        ReadExactly(file, symbols.offset + first * entrySize, run);
        collectRun(run, first, runCount);
    }
    return names;
}

}  // namespace

NameBytesBound::NameBytesBound(std::uint64_t inputBytes)
    : limit_(std::max(inputBytes > UINT64_MAX / NameBytesPerFileByte ? UINT64_MAX : NameBytesPerFileByte * inputBytes,
                      MinimumNameBytesLimit))
{
}

std::string NameBytesBound::Description() const
{
    return std::to_string(limit_) + " bytes, " +
           (limit_ == MinimumNameBytesLimit ? "the least limit, which applies to files of up to " +
                                                  std::to_string(MinimumNameBytesLimit / NameBytesPerFileByte) + " bytes"
                                            : std::to_string(NameBytesPerFileByte) + " times the file size");
}

FunctionNames CollectFunctionNames(const ElfSections& sections, const SymbolTableLocation& symbols,
                                   std::pmr::memory_resource* memory, NameBytesBound& bound, NameDigests* digests)
{
    // The string table stays with the names, which are views of it.
    OwnedBytes strings = symbols.present ? ReadOwned(sections.File(), symbols.stringTableOffset, symbols.stringTableSize, memory)
                                         : OwnedBytes();
    const ByteView table = strings.View();
    const bool is64 = symbols.kind.layout == &Elf64Layout;
    NameList names = [&] {
        if (symbols.kind.order == ByteOrder::BigEndian) {
            return is64 ? CollectNames<ByteOrder::BigEndian, Elf64Layout>(sections, symbols, table, memory, bound, digests)
                        : CollectNames<ByteOrder::BigEndian, Elf32Layout>(sections, symbols, table, memory, bound, digests);
        }
        return is64 ? CollectNames<ByteOrder::LittleEndian, Elf64Layout>(sections, symbols, table, memory, bound, digests)
                    : CollectNames<ByteOrder::LittleEndian, Elf32Layout>(sections, symbols, table, memory, bound, digests);
    }();
    return {std::move(strings), std::move(names)};
}
