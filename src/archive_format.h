#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_image.h"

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
Kind KindOf(ImageView start);

// One member that holds a file of the library (the index and the long-name table are not
// members in this sense).
struct Member {
    std::string name;            // as the archive spells it, without the GNU '/' terminator
    std::uint64_t headerOffset;  // where its header starts
    std::uint64_t dataOffset;    // where its file starts, past a BSD long name
    std::uint64_t dataSize;
};

// The members in archive order. Each header is loaded through `load` once it is known to lie
// inside the archive, and the long-name table and BSD long names with it.
class MemberWalk {
public:
    MemberWalk(ImageView archive, RangeLoader load);

    // The next member, or nothing past the last one. Throws InputError naming the member (or its
    // header's offset when its name cannot be read) for a header that runs past the end, a size
    // that is not a decimal number or runs past the end, or a long name that cannot be found.
    std::optional<Member> Next();

private:
    ImageView archive_;
    RangeLoader load_;
    std::uint64_t offset_;
    // The GNU long-name table, once its member has been passed: copied, since the loaded ranges
    // of the archive may be given back while the walk goes on.
    std::string nameTable_;
    bool hasNameTable_ = false;
};

// "member <name> (at offset <hex>)", how messages name a member.
std::string Describe(const Member& member);

}  // namespace ArchiveFormat
