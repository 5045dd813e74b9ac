#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"

// The `ar` layout of static libraries, as toolchains write it: the System V/GNU layout (a symbol
// index named "/" or "/SYM64/", long names kept in a "//" member and named "/<offset>") and the
// BSD one (a long name stored before the member's data and named "#1/<length>", a "__.SYMDEF"
// index). Pure functions over bytes already read: what is read, and when, is the walk's business.
namespace ArchiveFormat {

inline constexpr std::string_view Magic = "!<arch>\n";
// A thin archive holds only headers: its members' bytes live in other files.
inline constexpr std::string_view ThinMagic = "!<thin>\n";
inline constexpr std::uint64_t HeaderBytes = 60;

// The fields of a member header, as its 60 bytes hold them; nothing is checked against the
// archive here.
struct MemberHeader {
    bool endsWell = false;       // it ends with the bytes 60 0A, as every header does
    std::string_view nameField;  // the whole name field, for messages
    // The name as the header spells it: without the GNU '/' terminator of a short name; the
    // special names ("/", "//", "/SYM64/") and references as they stand.
    std::string_view name;
    bool nameTable = false;  // "//", the GNU long-name table
    // A GNU long name, "/" and decimal digits: its offset in the name table.
    std::optional<std::uint64_t> longNameOffset;
    bool badLongNameReference = false;  // starts with "/" but is neither special nor "/" and digits
    // A BSD long name, "#1/<length>": how many of the data's first bytes hold it.
    std::optional<std::uint64_t> bsdNameBytes;
    std::string_view sizeField;
    std::optional<std::uint64_t> size;  // nothing when the size field is not a decimal number
};

// `header` is HeaderBytes long; the views point into it.
MemberHeader ParseHeader(ByteView header);

// A BSD long name: the first bytes of the data, padded with zero bytes.
std::string_view BsdLongName(ByteView nameBytes);

// The GNU long-name table: each name runs from its offset to the end of its line, without the '/'
// that ends it. The end of each line, and of its name, is found once for the whole table, so that
// any number of references cost time linear in the archive's size.
class LongNameTable {
public:
    LongNameTable() = default;
    explicit LongNameTable(OwnedBytes table);

    [[nodiscard]] bool Present() const { return present_; }
    [[nodiscard]] std::uint64_t Size() const { return table_.size(); }
    [[nodiscard]] const OwnedBytes& Bytes() const { return table_; }
    // The name that starts at `start`, which is below Size().
    [[nodiscard]] std::string_view NameAt(std::uint64_t start) const;

private:
    OwnedBytes table_;
    bool present_ = false;
    std::vector<std::uint64_t> lineEnds_;   // where each line's line feed is
    std::vector<std::uint64_t> nameEnds_;   // where each line's name ends, its trailing '/' cut off
};

// Members that index the others, or name the libraries to link with, and hold no file of the
// library: read over, as a linker reads over them.
bool IsSymbolIndex(std::string_view name);
bool IsLinkerDependencies(std::string_view name);

// The width of a symbol index's words: 8 bytes in "/SYM64/" and "__.SYMDEF_64", else 4.
std::uint64_t SymbolIndexWordBytes(std::string_view name);

// How many bytes of a symbol index past its first word CheckSymbolIndex reads: a GNU index's
// member offsets, not its names (none where its count does not fit); the rest of a BSD index.
// `firstWord` is the index's first SymbolIndexWordBytes bytes.
std::uint64_t SymbolIndexEntryBytes(std::string_view name, ByteView firstWord, std::uint64_t dataSize);

// Refuses an archive cut short: one whose symbol index lists a member at or past its end
// (`archiveSize`). GNU, a count then the offsets, big-endian; BSD, a byte count then (name,
// offset) pairs, in the byte order of the machine that wrote it, taken in the order in which the
// entries fit. `entries` follow `firstWord`; an index whose entries do not fit as its first word
// says is not read.
void CheckSymbolIndex(std::string_view name, ByteView firstWord, ByteView entries, std::uint64_t archiveSize,
                      std::uint64_t headerOffset);

// "member <name> (at offset <hex>)", how messages name a member: an empty name quoted, a long one
// cut to its first bytes.
std::string Describe(std::string_view name, std::uint64_t headerOffset);
// "(at offset <hex>)"
std::string AtOffset(std::uint64_t offset);

}  // namespace ArchiveFormat
