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
// index). Every read is checked against the archive's length.
namespace ArchiveFormat {

inline constexpr std::string_view Magic = "!<arch>\n";
// A thin archive holds only headers: its members' bytes live in other files.
inline constexpr std::string_view ThinMagic = "!<thin>\n";
inline constexpr std::uint64_t HeaderBytes = 60;

enum class Kind { NotArchive, Archive, Thin };

// What the first bytes of a file say it is (`start` may be shorter than the magic).
Kind KindOf(ByteView start);

// Members up to this size are read whole, together with the header that follows them, in one
// read: most members of a library are small objects whose symbol data is most of their bytes.
inline constexpr std::uint64_t SmallMemberBytes = std::uint64_t{64} << 10;

// One member that holds a file of the library (the index and the long-name table are not
// members in this sense).
struct Member {
    std::string_view name;       // as the archive spells it, without the GNU '/' terminator
    OwnedBytes nameBytes;        // what `name` is a view of: the header, the long-name table or the data
    std::uint64_t headerOffset;  // where its header starts
    std::uint64_t dataOffset;    // where its file starts, past a BSD long name
    std::uint64_t dataSize;
    // The member's file, where the walk read it whole (a small member); else nothing, and its
    // ranges are read from the archive as its scan asks for them.
    std::optional<OwnedBytes> data;
};

// The members in archive order, their headers read from `archive` once each is known to lie
// inside it, and the long-name table and BSD long names with them. The body of a member larger
// than SmallMemberBytes is never read here.
class MemberWalk {
public:
    explicit MemberWalk(const ByteSource& archive);

    // The next member, or nothing past the last one. Throws InputError naming the member (or its
    // header's offset when its name cannot be read) for a header that runs past the end, a size
    // that is not a decimal number or runs past the end, or a long name that cannot be found.
    std::optional<Member> Next();

private:
    // The 60 bytes of the header at offset_, from the read that took the member before it where
    // that one read them too.
    OwnedBytes HeaderBytesAt(const std::string& unnamed);
    // The long name that a GNU reference "/<offset>" names, found in the name table.
    [[nodiscard]] std::string_view LongName(std::uint64_t start) const;
    // Refuses an archive cut short: one whose symbol index lists a member past its end. `body` is
    // the index's data where the walk read it whole.
    void CheckIndex(const Member& index, const std::optional<OwnedBytes>& body) const;

    const ByteSource& archive_;
    std::uint64_t offset_;
    OwnedBytes readAhead_;  // the header at offset_, when it was read with the member before it
    // The GNU long-name table, once its member has been passed, and where each of its lines ends:
    // a name runs from its offset to the end of its line, found once for the whole table.
    OwnedBytes nameTable_;
    std::vector<std::uint64_t> lineEnds_;
    bool hasNameTable_ = false;
    // The member before the current one, for a header that its size led to and that is no header.
    std::optional<Member> previous_;
};

// "member <name> (at offset <hex>)", how messages name a member: an empty name quoted, a long one
// cut to its first bytes.
std::string Describe(const Member& member);

}  // namespace ArchiveFormat
