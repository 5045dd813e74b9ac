/*
 * Recognises objects that hold only GCC's intermediate code and lists the functions their own
 * symbol tables define. Reading goes in two passes over the sections: the first indexes the
 * extension sections by name suffix, the second pairs each symbol table with its extension and
 * walks both in step, variable-length entries on one side and two-byte records on the other. An
 * extension that is absent or of another version gives a result with a reason and no names, while
 * a truncated table throws InputError.
 */
#include "gcc_lto.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "errors.h"

using namespace ELFFormat;

namespace {

constexpr std::string_view LtoSectionPrefix = ".gnu.lto_";
// The extension's prefix does not begin with this one, so a test for symbol tables never picks up
// an extension section.
constexpr std::string_view SymbolTablePrefix = ".gnu.lto_.symtab";
constexpr std::string_view ExtensionPrefix = ".gnu.lto_.ext_symtab";
constexpr std::uint8_t DefinedKind = 0;
constexpr std::uint8_t FunctionType = 1;
constexpr std::uint8_t KnownExtensionVersion = 1;
// After an entry's two names: kind, visibility, size (8 bytes) and slot (4 bytes).
constexpr std::uint64_t EntryFieldBytes = 14;
// With its zero byte, as a string table holds it.
constexpr std::string_view SlimMarker("__gnu_lto_slim", sizeof("__gnu_lto_slim"));

// Whether a symbol of the table is named `name` (given with its zero byte).
bool AnySymbolNamed(const ElfSections& sections, const SymbolTableLocation& symbols, std::string_view name)
{
    // An entry size of 0 would divide by zero below.
    if (!symbols.present || symbols.entrySize == 0) return false;
    const OwnedBytes strings = ReadOwned(sections.File(), symbols.stringTableOffset, symbols.stringTableSize);
    const OwnedBytes table = ReadOwned(sections.File(), symbols.offset, symbols.size);
    // st_name is the first field of an entry in both classes.
    const std::uint64_t count = symbols.size / symbols.entrySize;
    // The count takes in whole entries only, yet entries shorter than 4 bytes could still put
    // st_name past the end: with 10 bytes and an entry size of 1, index 6 is the last that fits.
    for (std::uint64_t index = 0; index < count && FitsIn(table.size(), index * symbols.entrySize, 4); ++index) {
        const std::uint32_t start = Load32(table.View(), index * symbols.entrySize + ST_NAME, symbols.kind.order);
        // Comparing the zero byte too makes the match exact at its end: a longer name that merely
        // begins with the marker fails. The range test comes first, since st_name may point
        // anywhere.
        if (FitsIn(strings.size(), start, name.size()) && std::memcmp(strings.data() + start, name.data(), name.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsSlimGccLtoObject(const ElfSections& sections, const OwnedBytes& sectionNames, const SymbolTableLocation& symbols)
{
    return sections.AnyNameStartsWith(sectionNames, LtoSectionPrefix) && AnySymbolNamed(sections, symbols, SlimMarker);
}

ListedNames ReadGccLtoFunctions(const ElfSections& sections, const OwnedBytes& names)
{
    const auto described = [&](std::string_view what, std::uint64_t index) {
        return std::string(what) + " (section " + std::to_string(index) + ", " +
               std::string(sections.NameOf(names, index)) + ")";
    };
    // Each table's extension bears the same suffix (the object's own hash): found once for all.
    std::unordered_map<std::string_view, std::uint64_t> extensions;
    for (std::uint64_t index = 0; index < sections.DistinctCount(); ++index) {
        const std::string_view name = sections.NameOf(names, index);
        // The keys are views into `names`, which outlives the map. Where two extensions share a
        // suffix, emplace keeps the first.
        if (name.starts_with(ExtensionPrefix)) extensions.emplace(name.substr(ExtensionPrefix.size()), index);
    }
    ListedNames listed;
    for (std::uint64_t table = 0; table < sections.DistinctCount(); ++table) {
        const std::string_view tableName = sections.NameOf(names, table);
        if (!tableName.starts_with(SymbolTablePrefix)) continue;
        // For example, .gnu.lto_.symtab.1a2b looks up ".1a2b", the key stored for
        // .gnu.lto_.ext_symtab.1a2b.
        const auto extension = extensions.find(tableName.substr(SymbolTablePrefix.size()));
        if (extension == extensions.end()) {
            // Returns a fresh result, dropping names already gathered from earlier tables: the
            // object is listed in full or not at all.
            return {{}, {}, "it has no " + std::string(ExtensionPrefix) + " section, which GCC 10 and later write to "
                            "say which symbols are functions"};
        }
        const std::string tableWhat = described("GCC LTO symbol table", table);
        const std::string extensionWhat = described("GCC LTO symbol table extension", extension->second);
        const OwnedBytes entries = sections.Contents(table, tableWhat);
        const OwnedBytes types = sections.Contents(extension->second, extensionWhat);
        if (types.empty() || types.data()[0] != KnownExtensionVersion) {
            return {{}, {}, "its " + std::string(ExtensionPrefix) + " section has " +
                                (types.empty() ? std::string("no version byte")
                                               : "version " + std::to_string(types.data()[0])) +
                                ", and version 1 is the one read"};
        }
        const std::string_view text(reinterpret_cast<const char*>(entries.data()), entries.size());
        std::uint64_t entry = 0;
        // `at` moves by bytes and `entry` by one; both must advance for skipped symbols too, or
        // the extension's records would be matched to the wrong names.
        for (std::uint64_t at = 0; at < text.size(); ++entry) {
            const std::uint64_t nameEnd = text.find('\0', at);
            // A missing first zero byte is passed on as npos, so one test below covers both names;
            // searching from npos + 1 would wrap to offset 0.
            const std::uint64_t comdatEnd = nameEnd == std::string_view::npos ? nameEnd : text.find('\0', nameEnd + 1);
            if (comdatEnd == std::string_view::npos || !FitsIn(text.size(), comdatEnd + 1, EntryFieldBytes)) {
                throw InputError(tableWhat + ": entry " + std::to_string(entry) + " (at offset " + Hex(at) +
                                 ") runs past its end (" + std::to_string(text.size()) + " bytes)");
            }
            const auto kind = static_cast<std::uint8_t>(text[comdatEnd + 1]);
            // One version byte, then two bytes for each entry: entry 0 is at 1, entry 3 at 7.
            const std::uint64_t typeAt = 1 + 2 * entry;
            if (!FitsIn(types.size(), typeAt, 2)) {
                std::string message = extensionWhat;
                message.append(" ends (").append(std::to_string(types.size())).append(" bytes) before entry ");
                message.append(std::to_string(entry)).append(" of the ").append(tableWhat);
                throw InputError(message);
            }
            if (kind == DefinedKind && types.data()[typeAt] == FunctionType) {
                listed.names.push_back(text.substr(at, nameEnd - at));
            }
            // For a name "f" with an empty comdat name at offset 0, the zero bytes are at 1 and 2,
            // the fields start at 3 and the next entry at 17.
            at = comdatEnd + 1 + EntryFieldBytes;
        }
        // The names were cut as views of this table's bytes, so the result carries the table along
        // with them.
        listed.tables.push_back(entries);
    }
    return listed;
}
