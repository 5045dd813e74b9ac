#include "symbol_scan.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "hex_text.h"
#include "name_list.h"

using namespace ELFFormat;

SymbolTableLocation ScanSections(const ElfSections& sections)
{
    SymbolTableLocation symbols;
    symbols.kind = sections.Header().kind;
    // The search ends at the first SHT_SYMTAB, so dynamicSymbols covers every section looked at
    // only where no symbol table is found.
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
    // ForEachFunction divides the size by the entry size, so zero must be refused here. An empty
    // table may have entry size 0, because the walk returns before dividing.
    if (symbols.entrySize == 0 && symbols.size != 0) {
        throw InputError(symtabName + " has sh_entsize 0 but sh_size " + std::to_string(symbols.size));
    }

    // Names live in the string table that sh_link names, not in whichever string table comes first.
    const std::uint64_t link = sections.Link(symtab);
    // The link comes from the file, so it is checked against the section count before it serves as
    // an index below.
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

// The symbol table is read in order through one buffer of at most this many bytes, reused: it is
// never held whole.
constexpr std::uint64_t SymbolStreamBytes = std::uint64_t{256} << 10;

// The most function starts reserved before the symbol table is read: 64 MiB of room, for 16
// million functions. Past them the list grows as it must.
constexpr std::uint64_t MostStartsReserved = std::uint64_t{1} << 24;

// How many entries the symbol table holds: none where the file has none.
std::uint64_t EntryCount(const SymbolTableLocation& symbols)
{
    return symbols.present && symbols.entrySize != 0 ? symbols.size / symbols.entrySize : 0;
}

// The walk over the symbol entries, written once and compiled for each kind of file, so that the
// loop over a million entries reads each field with no decision about where or in which order.
// Calls visit(symbol index, st_name) for each global function, in symbol-table order.
template <ByteOrder Order, const ClassLayout& Layout, class Visit>
void ForEachFunction(const ElfSections& sections, const SymbolTableLocation& symbols, std::pmr::memory_resource* memory,
                     Visit&& visit)
{
    const ByteSource& file = sections.File();
    constexpr std::uint64_t ST_INFO = Layout.st_info;
    constexpr std::uint64_t SymbolEntryBytesRead = Layout.symbolEntryBytesRead;
    const std::uint64_t count = EntryCount(symbols);
    if (count == 0) return;
    const std::uint64_t entrySize = symbols.entrySize;
    // Entries are sh_entsize apart and 16 or 24 bytes are read at each, so with a smaller sh_entsize
    // the last entry can reach past the table; checking it covers every entry before it.
    const std::uint64_t lastEntry = symbols.offset + (count - 1) * entrySize;
    if (!FitsIn(file.Size(), lastEntry, SymbolEntryBytesRead)) {
        ThrowOutsideFile(file.Size(), "symbol " + std::to_string(count - 1), lastEntry, SymbolEntryBytesRead,
                         sections.Whole());
    }

    // The entries [first, first + runCount), the first of them at the start of `run`.
    const auto visitRun = [&](ByteView run, std::uint64_t first, std::uint64_t runCount) {
        for (std::uint64_t local = 0; local < runCount; ++local) {
            const std::uint64_t entry = local * entrySize;
            if (run[entry + ST_INFO] == GlobalFunctionInfo) visit(first + local, Load32<Order>(run, entry + ST_NAME));
        }
    };

    // The bytes that `runCount` entries from the start of a run span.
    const auto runBytes = [entrySize](std::uint64_t runCount) {
        return (runCount - 1) * entrySize + SymbolEntryBytesRead;
    };
    if (runBytes(count) <= SymbolStreamBytes) {
        visitRun(ReadOwned(file, symbols.offset, runBytes(count), memory).View(), 0, count);
        return;
    }
    const std::uint64_t perRun =
        entrySize > SymbolStreamBytes - SymbolEntryBytesRead ? 1 : (SymbolStreamBytes - SymbolEntryBytesRead) / entrySize + 1;
    const FreshBytes buffer = AllocateBytes(static_cast<std::size_t>(runBytes(perRun)), memory);
    for (std::uint64_t first = 0; first < count; first += perRun) {
        const std::uint64_t runCount = std::min(perRun, count - first);
        const std::span<std::uint8_t> run = buffer.writable.first(static_cast<std::size_t>(runBytes(runCount)));
        ReadExactly(file, symbols.offset + first * entrySize, run);
        visitRun(run, first, runCount);
    }
}

template <class Visit>
void ForEachFunctionSymbol(const ElfSections& sections, const SymbolTableLocation& symbols,
                           std::pmr::memory_resource* memory, Visit&& visit)
{
    // The layout is recognised by its address, not its contents: a kind pointing anywhere but at
    // Elf64Layout itself is walked as 32-bit.
    const bool is64 = symbols.kind.layout == &Elf64Layout;
    if (symbols.kind.order == ByteOrder::BigEndian) {
        return is64 ? ForEachFunction<ByteOrder::BigEndian, Elf64Layout>(sections, symbols, memory, visit)
                    : ForEachFunction<ByteOrder::BigEndian, Elf32Layout>(sections, symbols, memory, visit);
    }
    return is64 ? ForEachFunction<ByteOrder::LittleEndian, Elf64Layout>(sections, symbols, memory, visit)
                : ForEachFunction<ByteOrder::LittleEndian, Elf32Layout>(sections, symbols, memory, visit);
}

}  // namespace

// The division tests for overflow before multiplying, so a huge input gets the largest limit
// rather than a wrapped, small one.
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

FunctionStarts CollectFunctionStarts(const ElfSections& sections, const SymbolTableLocation& symbols,
                                     std::pmr::memory_resource* memory)
{
    FunctionStarts collected{std::pmr::vector<std::uint32_t>(memory), false};
    // Room for a start at every symbol, up to a bound: a list grown step by step copies its
    // starts at each step into a block twice as large, fresh memory each time. Room reserved and
    // never written takes no memory on the systems this runs on.
    collected.starts.reserve(static_cast<std::size_t>(std::min(EntryCount(symbols), MostStartsReserved)));
    const std::uint64_t tableSize = symbols.stringTableSize;
    ForEachFunctionSymbol(sections, symbols, memory, [&collected, tableSize](std::uint64_t, std::uint32_t stName) {
        collected.starts.push_back(stName);
        collected.anyPastTable = collected.anyPastTable || stName >= tableSize;
    });
    return collected;
}

// Always ends in a throw. The bound is taken by value and must be as it was before the first pass,
// since this walk charges every name again from the first symbol.
void ThrowFirstNameProblem(const ElfSections& sections, const SymbolTableLocation& symbols, NameBytesBound bound,
                           std::pmr::memory_resource* memory)
{
    const OwnedBytes table = ReadOwned(sections.File(), symbols.stringTableOffset, symbols.stringTableSize, memory);
    const std::uint64_t tableSize = table.size();
    const std::string tableName = "string table (section " + std::to_string(symbols.stringTableIndex) + ", " +
                                  std::to_string(tableSize) + " bytes at " + Hex(symbols.stringTableOffset) + ")";
    ForEachFunctionSymbol(sections, symbols, memory, [&](std::uint64_t index, std::uint32_t stName) {
        const std::string symbol = "name of symbol " + std::to_string(index) + " (st_name " + Hex(stName) + ")";
        // This must come before the search below, whose length, tableSize - stName, would
        // otherwise wrap.
        if (stName >= tableSize) throw InputError(symbol + " starts past the end of its " + tableName);
        const void* const end = std::memchr(table.data() + stName, 0, tableSize - stName);
        if (end == nullptr) {
            throw InputError(symbol + " has no terminating zero byte before the end of its " + tableName);
        }
        const auto length = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(end) - (table.data() + stName));
        if (length >= NameList::Reach) {
            throw InputError(symbol + " is " + std::to_string(length) + " bytes long, more than a name may be (4 GiB)");
        }
        // Each symbol is charged for its whole name and zero byte, even where names share bytes:
        // two symbols naming the same 9-byte string take 20.
        if (!bound.Take(length + 1)) {
            throw InputError("the names of the global function symbols overlap so much that together they exceed " +
                             bound.Description() + " (reached at symbol " + std::to_string(index) + ")");
        }
    });
    // Reached only when this second read shows no fault where the first did, which means the bytes
    // differ between the two.
    throw InputError(FileChangedMessage);
}
