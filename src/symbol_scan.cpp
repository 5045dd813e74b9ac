#include "symbol_scan.h"

#include <algorithm>
#include <bit>
#include <string>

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

struct SectionTable {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    std::uint64_t stride = 0;
    // Headers at distinct offsets: with a stride of 0 every header is the one at e_shoff.
    std::uint64_t distinctCount = 0;

    [[nodiscard]] std::uint64_t HeaderOffset(std::uint64_t index) const { return offset + index * stride; }
};

// The headers' fields, read where the file's class puts them, in its byte order.
struct SectionFields {
    ImageView image;
    FileKind kind;

    [[nodiscard]] std::uint32_t Type(std::uint64_t header) const { return Load32(image, header + SH_TYPE, kind.order); }
    [[nodiscard]] std::uint32_t Link(std::uint64_t header) const
    {
        return Load32(image, header + kind.layout->sh_link, kind.order);
    }
    [[nodiscard]] std::uint64_t Word(std::uint64_t header, std::uint64_t field) const
    {
        return LoadWord(image, header + field, kind.layout->wordBytes, kind.order);
    }
};

// Resolves the section count (extended numbering keeps it in section header 0 when e_shnum is 0)
// and makes sure every header lies inside the file, so that the scans need no further checks
// and take time linear in the file size.
SectionTable LocateSectionTable(ImageView image, const FileHeader& header, const RangeLoader& load)
{
    const ClassLayout& layout = *header.kind.layout;
    SectionTable table{header.e_shoff, header.e_shnum, header.e_shentsize, 0};
    if (table.offset == 0) return {};
    if (table.count == 0) {
        const std::uint64_t countField = SaturatingAdd(table.offset, layout.sh_size);
        if (FitsInImage(image, countField, layout.wordBytes)) LoadRange(load, countField, layout.wordBytes);
        table.count = ReadWord(image, countField, layout.wordBytes, header.kind.order,
                               [] { return std::string("sh_size of section header 0 (the extended section count)"); });
    }
    if (table.count == 0) return {};
    table.distinctCount = table.stride == 0 ? 1 : table.count;
    // Every header lies inside the file, the last one included; the test keeps the product of a
    // 64-bit count and the stride from wrapping.
    const bool fits = table.offset <= image.size() &&
                      (table.distinctCount - 1) <= (image.size() - table.offset) / std::max<std::uint64_t>(table.stride, 1) &&
                      FitsInImage(image, table.HeaderOffset(table.distinctCount - 1), layout.sectionHeaderBytesRead);
    if (!fits) {
        throw InputError("section header table (" + std::to_string(table.count) + " headers of " +
                         std::to_string(table.stride) + " bytes at e_shoff " + Hex(table.offset) +
                         ") runs past the end of the file (" + std::to_string(image.size()) + " bytes)");
    }
    LoadRange(load, table.offset, table.HeaderOffset(table.distinctCount - 1) + layout.sectionHeaderBytesRead - table.offset);
    return table;
}

// "<what> with sh_offset <offset> and sh_size <size> runs past the end of the file (<n> bytes)"
[[noreturn]] void ThrowSectionOutsideFile(ImageView image, const std::string& what, std::uint64_t offset,
                                          std::uint64_t size)
{
    throw InputError(what + " with sh_offset " + Hex(offset) + " and sh_size " + std::to_string(size) +
                     " runs past the end of the file (" + std::to_string(image.size()) + " bytes)");
}

// The bytes of the symbol table that the walk reads: every entry's first 16 or 24 bytes, which
// reach past sh_size when sh_entsize is smaller, held within the file (the walk refuses an entry
// that lies outside it before it reads any).
std::uint64_t SymbolBytesRead(ImageView image, const SymbolTableLocation& symbols)
{
    if (symbols.size == 0) return 0;
    const std::uint64_t count = symbols.size / symbols.entrySize;
    const std::uint64_t lastEntryEnd =
        count == 0 ? 0 : SaturatingAdd((count - 1) * symbols.entrySize, symbols.kind.layout->symbolEntryBytesRead);
    return std::min(std::max(symbols.size, lastEntryEnd), image.size() - symbols.offset);
}

}  // namespace

SymbolTableLocation ScanSections(ImageView image, const FileHeader& header, const RangeLoader& load)
{
    const SectionTable table = LocateSectionTable(image, header, load);
    const ClassLayout& layout = *header.kind.layout;
    const SectionFields fields{image, header.kind};

    SymbolTableLocation symbols;
    symbols.kind = header.kind;
    for (std::uint64_t index = 0; index < table.distinctCount; ++index) {
        const std::uint32_t type = fields.Type(table.HeaderOffset(index));
        if (type == SHT_SYMTAB) {
            symbols.present = true;
            symbols.sectionIndex = index;
            break;
        }
        symbols.dynamicSymbols = symbols.dynamicSymbols || type == SHT_DYNSYM;
    }
    if (!symbols.present) return symbols;

    const std::uint64_t symtabHeader = table.HeaderOffset(symbols.sectionIndex);
    const std::string symtabName = "symbol table (section " + std::to_string(symbols.sectionIndex) + ")";
    symbols.offset = fields.Word(symtabHeader, layout.sh_offset);
    symbols.size = fields.Word(symtabHeader, layout.sh_size);
    symbols.entrySize = fields.Word(symtabHeader, layout.sh_entsize);
    if (!FitsInImage(image, symbols.offset, symbols.size)) {
        ThrowSectionOutsideFile(image, symtabName, symbols.offset, symbols.size);
    }
    if (symbols.entrySize == 0 && symbols.size != 0) {
        throw InputError(symtabName + " has sh_entsize 0 but sh_size " + std::to_string(symbols.size));
    }

    // Names live in the string table that sh_link names, not in whichever string table comes first.
    const std::uint64_t link = fields.Link(symtabHeader);
    if (link >= table.count) {
        throw InputError(symtabName + " has sh_link " + std::to_string(link) + ", but the file has only " +
                         std::to_string(table.count) + " sections");
    }
    const std::uint64_t stringTableHeader = table.HeaderOffset(link);
    const std::uint32_t linkType = fields.Type(stringTableHeader);
    if (linkType != SHT_STRTAB) {
        throw InputError(symtabName + " has sh_link " + std::to_string(link) + ", a section of type " +
                         std::to_string(linkType) + ", not a string table (type 3)");
    }
    symbols.stringTableIndex = link;
    symbols.stringTableOffset = fields.Word(stringTableHeader, layout.sh_offset);
    symbols.stringTableSize = fields.Word(stringTableHeader, layout.sh_size);
    if (!FitsInImage(image, symbols.stringTableOffset, symbols.stringTableSize)) {
        ThrowSectionOutsideFile(image, "string table (section " + std::to_string(link) + ") of the " + symtabName,
                                symbols.stringTableOffset, symbols.stringTableSize);
    }
    LoadRange(load, symbols.offset, SymbolBytesRead(image, symbols));
    LoadRange(load, symbols.stringTableOffset, symbols.stringTableSize);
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

// The walk over the symbol entries, written once and compiled for each kind of file, so that the
// loop over a million entries reads each field with no decision about where or in which order.
template <ByteOrder Order, const ClassLayout& Layout>
NameList CollectNames(ImageView image, const SymbolTableLocation& symbols, std::pmr::memory_resource* memory,
                      NameBytesBound& bound, NameDigests* digests)
{
    constexpr std::uint64_t ST_INFO = Layout.st_info;
    constexpr std::uint64_t SymbolEntryBytesRead = Layout.symbolEntryBytesRead;
    // Names start at st_name, 32 bits, past the string table's offset: the list's base. ScanSections
    // has made sure that the string table lies inside the file.
    const auto* const strings = image.data() + symbols.stringTableOffset;
    const std::uint64_t stringsSize = symbols.stringTableSize;
    NameList names(reinterpret_cast<const char*>(strings), memory);
    if (!symbols.present || symbols.size == 0) return names;

    const std::uint64_t count = symbols.size / symbols.entrySize;
    if (count == 0) return names;
    // Entries are sh_entsize apart and 16 or 24 bytes are read at each, so with a smaller sh_entsize
    // the last entry can reach past the table; checking it covers every entry before it.
    const std::uint64_t lastEntry = symbols.offset + (count - 1) * symbols.entrySize;
    if (!FitsInImage(image, lastEntry, SymbolEntryBytesRead)) {
        ThrowOutsideFile(image, "symbol " + std::to_string(count - 1), lastEntry, SymbolEntryBytesRead);
    }

    // Room for every entry: only the pages the names fill are ever touched, and the list is never
    // copied as it grows.
    names.reserve(count);
    if (digests != nullptr) digests->fingerprints.reserve(count);
    const FastHash fingerprintHash = digests != nullptr ? digests->hash : FastHash(0);

    const std::string stringTableName = "string table (section " + std::to_string(symbols.stringTableIndex) +
                                        ", " + std::to_string(stringsSize) + " bytes at " +
                                        Hex(symbols.stringTableOffset) + ")";
    for (std::uint64_t index = 0; index < count; ++index) {
        if (index + PrefetchDistance < count) {
            const std::uint64_t ahead = symbols.offset + (index + PrefetchDistance) * symbols.entrySize;
            const std::uint32_t aheadName = Load32<Order>(image, ahead + ST_NAME);
            if (image[ahead + ST_INFO] == GlobalFunctionInfo && aheadName < stringsSize) {
                // A name may cross into the next cache line: both lines are fetched.
                PrefetchForRead(strings + aheadName);
                PrefetchForRead(strings + std::min<std::uint64_t>(aheadName + NameLineSpan, stringsSize - 1));
            }
        }
        const std::uint64_t entry = symbols.offset + index * symbols.entrySize;
        if (image[entry + ST_INFO] != GlobalFunctionInfo) continue;

        // A name ends with a zero byte inside its string table: only that table was read.
        const std::uint32_t stName = Load32<Order>(image, entry + ST_NAME);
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

NameList CollectFunctionNames(ImageView image, const SymbolTableLocation& symbols, std::pmr::memory_resource* memory,
                              NameBytesBound& bound, NameDigests* digests)
{
    const bool is64 = symbols.kind.layout == &Elf64Layout;
    if (symbols.kind.order == ByteOrder::BigEndian) {
        return is64 ? CollectNames<ByteOrder::BigEndian, Elf64Layout>(image, symbols, memory, bound, digests)
                    : CollectNames<ByteOrder::BigEndian, Elf32Layout>(image, symbols, memory, bound, digests);
    }
    return is64 ? CollectNames<ByteOrder::LittleEndian, Elf64Layout>(image, symbols, memory, bound, digests)
                : CollectNames<ByteOrder::LittleEndian, Elf32Layout>(image, symbols, memory, bound, digests);
}

NameList CollectFunctionNames(ImageView image, const SymbolTableLocation& symbols, std::pmr::memory_resource* memory)
{
    NameBytesBound bound(image.size());
    return CollectFunctionNames(image, symbols, memory, bound);
}
