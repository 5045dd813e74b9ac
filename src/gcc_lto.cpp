#include "gcc_lto.h"

#include <cstdint>
#include <cstring>

using namespace ELFFormat;

namespace {

constexpr std::string_view LtoSectionPrefix = ".gnu.lto_";
// With its zero byte, as a string table holds it.
constexpr std::string_view SlimMarker("__gnu_lto_slim", sizeof("__gnu_lto_slim"));

// Whether a symbol of the table is named `name` (given with its zero byte).
bool AnySymbolNamed(const ElfSections& sections, const SymbolTableLocation& symbols, std::string_view name)
{
    if (!symbols.present || symbols.entrySize == 0) return false;
    const OwnedBytes table = ReadOwned(sections.File(), symbols.offset, symbols.size);
    const OwnedBytes strings = ReadOwned(sections.File(), symbols.stringTableOffset, symbols.stringTableSize);
    // st_name is the first field of an entry in both classes.
    const std::uint64_t count = symbols.size / symbols.entrySize;
    for (std::uint64_t index = 0; index < count && FitsIn(table.size(), index * symbols.entrySize, 4); ++index) {
        const std::uint32_t start = Load32(table.View(), index * symbols.entrySize + ST_NAME, symbols.kind.order);
        if (FitsIn(strings.size(), start, name.size()) && std::memcmp(strings.data() + start, name.data(), name.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsSlimGccLtoObject(const ElfSections& sections, const SymbolTableLocation& symbols)
{
    return sections.AnyNameStartsWith(LtoSectionPrefix) && AnySymbolNamed(sections, symbols, SlimMarker);
}
