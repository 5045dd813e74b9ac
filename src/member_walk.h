#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive_format.h"
#include "byte_source.h"

// Members up to this size are read whole, together with the header that follows them, in one
// read: most members of a library are small objects whose symbol data is most of their bytes.
inline constexpr std::uint64_t SmallMemberBytes = std::uint64_t{64} << 10;

// One member that holds a file of the library (the index, the long-name table and the linker's
// list of libraries are not members in this sense).
struct ArchiveMember {
    std::string_view name;       // as the archive spells it, without the GNU '/' terminator
    OwnedBytes nameBytes;        // what `name` is a view of: the header, the long-name table or the data
    std::uint64_t headerOffset;  // where its header starts
    std::uint64_t dataOffset;    // where its file starts, past a BSD long name
    std::uint64_t dataSize;
    // The member's file, where the walk read it whole (a small member); else nothing, and its
    // ranges are read from the archive as its scan asks for them.
    std::optional<OwnedBytes> data;
    // A thin archive's member: its bytes live in the file its name gives, not in the archive.
    bool external = false;
};

// "member <name> (at offset <hex>)"
std::string Describe(const ArchiveMember& member);

// The members of an archive in order. Each header is read once it is known to lie inside the
// archive, and the long-name table and BSD long names with it; a member's bytes are read whole
// with the next header when the member is small (SmallMemberBytes), else never here. Every read is
// checked against the archive's size.
class MemberWalk {
public:
    // A thin archive (`thin`) holds only its members' headers, and its index and name table.
    explicit MemberWalk(const ByteSource& archive, bool thin = false);

    // The next member, or nothing past the last one. Throws InputError naming the member (or its
    // header's offset when its name cannot be read) for a header that runs past the end or does
    // not end as a header does, a long-name reference that is not "/" and digits or lies outside
    // the name table, a size that is not a decimal number or runs past the end, a BSD long name
    // longer than its member, or a symbol index that lists a member past the end.
    std::optional<ArchiveMember> Next();

private:
    // The 60 bytes of the header at offset_, from the read that took the member before it where
    // that one read them too.
    OwnedBytes HeaderAt(std::uint64_t offset);
    // A small member's bytes, read whole with the header after it; nothing for a large one.
    std::optional<OwnedBytes> ReadSmallMember(const ArchiveMember& member);
    // The bytes [offset, offset + length) of the archive, from `held` where the walk read them.
    OwnedBytes BytesAt(const std::optional<OwnedBytes>& held, std::uint64_t dataOffset, std::uint64_t offset,
                       std::uint64_t length) const;
    void CheckIndex(const ArchiveMember& index) const;
    [[noreturn]] void ThrowNotAHeader(std::uint64_t offset) const;

    const ByteSource& archive_;
    bool thin_;
    std::uint64_t offset_;
    OwnedBytes readAhead_;  // the header at offset_, when it was read with the member before it
    ArchiveFormat::LongNameTable names_;
    // The member before the current one, for a header that its size led to and that is no header.
    std::optional<ArchiveMember> previous_;
};
