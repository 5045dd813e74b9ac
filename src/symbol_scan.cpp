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

// a + b, or the largest value where the sum would wrap: an offset that far lies outside any file,
// and a check against the file's length then refuses it.
constexpr std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The section header table as read: headers `stride` apart from the start of `bytes`.
struct SectionTable {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    std::uint64_t stride = 0;
    // Headers at distinct offsets: with a stride of 0 every header is the one at e_shoff.
    std::uint64_t distinctCount = 0;
    OwnedBytes bytes;

    [[nodiscard]] std::uint64_t HeaderAt(std::uint64_t index) const { return index * stride; }
};

// The headers' fields, read where the file's class puts them, in its byte order.
struct SectionFields {
    ByteView table;
    FileKind kind;

    [[nodiscard]] std::uint32_t Type(std::uint64_t header) const { return Load32(table, header + SH_TYPE, kind.order); }
    [[nodiscard]] std::uint32_t Link(std::uint64_t header) const
    {
        return Load32(table, header + kind.layout->sh_link, kind.order);
    }
    [[nodiscard]] std::uint64_t Word(std::uint64_t header, std::uint64_t field) const
    {
        return LoadWord(table, header + field, kind.layout->wordBytes, kind.order);
    }
};

// Resolves the section count (extended numbering keeps it in section header 0 when e_shnum is 0),
// makes sure every header lies inside the file and reads them, so that the scans need no further
// checks and take time linear in the file size.
SectionTable ReadSectionTable(const ByteSource& file, const FileHeader& header)
{
    const ClassLayout& layout = *header.kind.layout;
    const std::uint64_t fileSize = file.Size();
    SectionTable table{header.e_shoff, header.e_shnum, header.e_shentsize, 0, {}};
    if (table.offset == 0) return {};
    if (table.count == 0) {
        const std::uint64_t countField = SaturatingAdd(table.offset, layout.sh_size);
        if (!FitsIn(fileSize, countField, layout.wordBytes)) {
            ThrowOutsideFile(fileSize, "sh_size of section header 0 (the extended section count)", countField,
                             layout.wordBytes, file.Noun());
        }
        table.count = LoadWord(file.Read(countField, layout.wordBytes).View(), 0, layout.wordBytes, header.kind.order);
    }
    if (table.count == 0) return {};
    table.distinctCount = table.stride == 0 ? 1 : table.count;
    // Every header lies inside the file, the last one included; the test keeps the product of a
    // 64-bit count and the stride from wrapping.
    const bool fits = table.offset <= fileSize &&
                      (table.distinctCount - 1) <= (fileSize - table.offset) / std::max<std::uint64_t>(table.stride, 1) &&
                      FitsIn(fileSize, table.offset + table.HeaderAt(table.distinctCount - 1), layout.sectionHeaderBytesRead);
    if (!fits) {
        throw InputError("section header table (" + std::to_string(table.count) + " headers of " +
                         std::to_string(table.stride) + " bytes at e_shoff " + Hex(table.offset) +
                         ") runs past the end of " + std::string(file.Noun()) + " (" + std::to_string(fileSize) +
                         " bytes)");
    }
    table.bytes = file.Read(table.offset, table.HeaderAt(table.distinctCount - 1) + layout.sectionHeaderBytesRead);
    return table;
}

// "<what> with sh_offset <offset> and sh_size <size> runs past the end of the file (<n> bytes)"
[[noreturn]] void ThrowSectionOutsideFile(const ByteSource& file, const std::string& what, std::uint64_t offset,
                                          std::uint64_t size)
{
    throw InputError(what + " with sh_offset " + Hex(offset) + " and sh_size " + std::to_string(size) +
                     " runs past the end of " + std::string(file.Noun()) + " (" + std::to_string(file.Size()) +
                     " bytes)");
}

}  // namespace

SymbolTableLocation ScanSections(const ByteSource& file, const FileHeader& header)
{
    const SectionTable table = ReadSectionTable(file, header);
    const ClassLayout& layout = *header.kind.layout;
    const SectionFields fields{table.bytes.View(), header.kind};
    const std::uint64_t fileSize = file.Size();

    SymbolTableLocation symbols;
    symbols.kind = header.kind;
    for (std::uint64_t index = 0; index < table.distinctCount; ++index) {
        const std::uint32_t type = fields.Type(table.HeaderAt(index));
        if (type == SHT_SYMTAB) {
            symbols.present = true;
            symbols.sectionIndex = index;
            break;
        }
        symbols.dynamicSymbols = symbols.dynamicSymbols || type == SHT_DYNSYM;
    }
    if (!symbols.present) return symbols;

    const std::uint64_t symtabHeader = table.HeaderAt(symbols.sectionIndex);
    const std::string symtabName = "symbol table (section " + std::to_string(symbols.sectionIndex) + ")";
    symbols.offset = fields.Word(symtabHeader, layout.sh_offset);
    symbols.size = fields.Word(symtabHeader, layout.sh_size);
    symbols.entrySize = fields.Word(symtabHeader, layout.sh_entsize);
    if (!FitsIn(fileSize, symbols.offset, symbols.size)) {
        ThrowSectionOutsideFile(file, symtabName, symbols.offset, symbols.size);
    }
    if (symbols.entrySize == 0 && symbols.size != 0) {
        throw InputError(symtabName + " has sh_entsize 0 but sh_size " + std::to_string(symbols.size));
    }

    // Names live in the string table that sh_link names, not in whichever string table comes first.
    const std::uint64_t link = fields.Link(symtabHeader);
    if (link >= table.count) {
        throw InputError(symtabName + " has sh_link " + std::to_string(link) + ", but " + std::string(file.Noun()) + " has only " +
                         std::to_string(table.count) + " sections");
    }
    const std::uint64_t stringTableHeader = table.HeaderAt(link);
    const std::uint32_t linkType = fields.Type(stringTableHeader);
    if (linkType != SHT_STRTAB) {
        throw InputError(symtabName + " has sh_link " + std::to_string(link) + ", a section of type " +
                         std::to_string(linkType) + ", not a string table (type 3)");
    }
    symbols.stringTableIndex = link;
    symbols.stringTableOffset = fields.Word(stringTableHeader, layout.sh_offset);
    symbols.stringTableSize = fields.Word(stringTableHeader, layout.sh_size);
    if (!FitsIn(fileSize, symbols.stringTableOffset, symbols.stringTableSize)) {
        ThrowSectionOutsideFile(file, "string table (section " + std::to_string(link) + ") of the " + symtabName,
                                symbols.stringTableOffset, symbols.stringTableSize);
    }
    return symbols;
}

bool HoldsGccLtoCode(const ByteSource& file, const FileHeader& header)
{
    const ClassLayout& layout = *header.kind.layout;
    if (!header.e_shstrndx) return false;
    const SectionTable table = ReadSectionTable(file, header);
    if (table.count == 0) return false;
    const SectionFields fields{table.bytes.View(), header.kind};
    std::uint64_t namesIndex = *header.e_shstrndx;
    if (namesIndex == SHN_XINDEX) namesIndex = fields.Link(table.HeaderAt(0));
    if (namesIndex >= table.count) return false;
    const std::uint64_t namesOffset = fields.Word(table.HeaderAt(namesIndex), layout.sh_offset);
    const std::uint64_t namesSize = fields.Word(table.HeaderAt(namesIndex), layout.sh_size);
    if (!FitsIn(file.Size(), namesOffset, namesSize)) return false;
    const OwnedBytes names = file.Read(namesOffset, namesSize);
    const std::string_view text(reinterpret_cast<const char*>(names.data()), names.size());
    constexpr std::string_view LtoSectionPrefix = ".gnu.lto_";
    for (std::uint64_t index = 0; index < table.distinctCount; ++index) {
        const std::uint32_t name = Load32(fields.table, table.HeaderAt(index) + SH_NAME, header.kind.order);
        if (name < text.size() && text.substr(name).starts_with(LtoSectionPrefix)) return true;
    }
    return false;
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
NameList CollectNames(const ByteSource& file, const SymbolTableLocation& symbols, ByteView stringTable,
                      std::pmr::memory_resource* memory, NameBytesBound& bound, NameDigests* digests)
{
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
                         file.Noun());
    }

    // Room for every entry: only the pages the names fill are ever touched, and the list is never
    // copied as it grows.
    names.reserve(count);
    if (digests != nullptr) digests->fingerprints.reserve(count);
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
        collectRun(file.Read(symbols.offset, runBytes(count)).View(), 0, count);
        return names;
    }
    const std::uint64_t perRun =
        entrySize > SymbolStreamBytes - SymbolEntryBytesRead ? 1 : (SymbolStreamBytes - SymbolEntryBytesRead) / entrySize + 1;
    const FreshBytes buffer = AllocateBytes(static_cast<std::size_t>(runBytes(perRun)), file.Memory());
    for (std::uint64_t first = 0; first < count; first += perRun) {
        const std::uint64_t runCount = std::min(perRun, count - first);
        const std::span<std::uint8_t> run = buffer.writable.first(static_cast<std::size_t>(runBytes(runCount)));
        file.ReadInto(symbols.offset + first * entrySize, run);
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

FunctionNames CollectFunctionNames(const ByteSource& file, const SymbolTableLocation& symbols,
                                   std::pmr::memory_resource* memory, NameBytesBound& bound, NameDigests* digests)
{
    // The string table stays with the names, which are views of it.
    OwnedBytes strings = symbols.present ? file.Read(symbols.stringTableOffset, symbols.stringTableSize) : OwnedBytes();
    const ByteView table = strings.View();
    const bool is64 = symbols.kind.layout == &Elf64Layout;
    NameList names = [&] {
        if (symbols.kind.order == ByteOrder::BigEndian) {
            return is64 ? CollectNames<ByteOrder::BigEndian, Elf64Layout>(file, symbols, table, memory, bound, digests)
                        : CollectNames<ByteOrder::BigEndian, Elf32Layout>(file, symbols, table, memory, bound, digests);
        }
        return is64 ? CollectNames<ByteOrder::LittleEndian, Elf64Layout>(file, symbols, table, memory, bound, digests)
                    : CollectNames<ByteOrder::LittleEndian, Elf32Layout>(file, symbols, table, memory, bound, digests);
    }();
    return {std::move(strings), std::move(names)};
}

FunctionNames CollectFunctionNames(const ByteSource& file, const SymbolTableLocation& symbols,
                                   std::pmr::memory_resource* memory)
{
    NameBytesBound bound(file.Size());
    return CollectFunctionNames(file, symbols, memory, bound);
}
