/*
 * Steps from header to header through an archive, checks a stored size against the archive's
 * length before following it, and returns the members that hold files. Next drives the rest: it
 * takes a header, settles the name, moves offset_ to the following header and only then reads the
 * data. A small member's read can bring that following header along in readAhead_, which the next
 * round uses up. A long-name table is kept for the members after it; a symbol index is checked and
 * passed over.
 */
#include "member_walk.h"

#include <algorithm>
#include <utility>

#include "elf_format.h"
#include "errors.h"

using namespace ArchiveFormat;

std::string Describe(const ArchiveMember& member)
{
    return ArchiveFormat::Describe(member.name, member.headerOffset);
}

namespace {

// For errors raised before the member's name is known, or where it cannot be read.
std::string UnnamedHeader(std::uint64_t offset)
{
    return "the member header " + AtOffset(offset);
}

}  // namespace

// The walk starts at the first header, right after the magic. The archive is held by reference, so
// it must outlive the walk.
MemberWalk::MemberWalk(const ByteSource& archive, bool thin) : archive_(archive), thin_(thin), offset_(Magic.size()) {}

OwnedBytes MemberWalk::HeaderAt(std::uint64_t offset)
{
    // The exchange empties readAhead_, so a header read ahead serves one call only; left in place,
    // it would be taken again for a later offset.
    if (readAhead_.size() == HeaderBytes) return std::exchange(readAhead_, {});
    if (!ELFFormat::FitsIn(archive_.Size(), offset, HeaderBytes)) {
        throw InputError(UnnamedHeader(offset) + " runs past the end of the archive (" +
                         std::to_string(archive_.Size()) + " bytes)");
    }
    return ReadOwned(archive_, offset, HeaderBytes);
}

void MemberWalk::ThrowNotAHeader(std::uint64_t offset) const
{
    std::string message = UnnamedHeader(offset) + " does not end with the bytes 60 0A, so it is not a member header";
    // previous_ is empty at the first header and after a thin archive's external member, where no
    // stored size led here.
    if (previous_) {
        message.append("; the size of ").append(Describe(*previous_)).append(", ");
        message.append(std::to_string(previous_->dataSize)).append(" bytes, led there");
    }
    throw InputError(message);
}

std::optional<OwnedBytes> MemberWalk::ReadSmallMember(const ArchiveMember& member)
{
    if (member.dataSize > SmallMemberBytes) return std::nullopt;
    // offset_ must already point at the next header. With data at 68 and a size of 5, offset_ is
    // 74 and the read covers 68 to 134: five data bytes, one pad byte and the 60 of the header.
    // Near the archive's end the read stops there, and readAhead_ stays empty.
    const std::uint64_t readEnd = std::min(archive_.Size(), offset_ + HeaderBytes);
    const OwnedBytes block = ReadOwned(archive_, member.dataOffset, readEnd - member.dataOffset);
    if (readEnd == offset_ + HeaderBytes) readAhead_ = block.Part(offset_ - member.dataOffset, HeaderBytes);
    return block.Part(0, member.dataSize);
}

// `offset` counts from the start of the member's data, so `held` has to begin at `dataOffset` for
// both sources to give the same bytes.
OwnedBytes MemberWalk::BytesAt(const std::optional<OwnedBytes>& held, std::uint64_t dataOffset, std::uint64_t offset,
                               std::uint64_t length) const
{
    return held ? held->Part(offset, length) : ReadOwned(archive_, dataOffset + offset, length);
}

void MemberWalk::CheckIndex(const ArchiveMember& index) const
{
    // The first word is read by itself because it determines how many bytes of entries to fetch; a
    // large index is thus not read whole. An index shorter than that word is accepted unchecked.
    const std::uint64_t width = SymbolIndexWordBytes(index.name);
    if (index.dataSize < width) return;
    const OwnedBytes firstWord = BytesAt(index.data, index.dataOffset, 0, width);
    const std::uint64_t entryBytes = SymbolIndexEntryBytes(index.name, firstWord.View(), index.dataSize);
    const OwnedBytes entries = BytesAt(index.data, index.dataOffset, width, entryBytes);
    CheckSymbolIndex(index.name, firstWord.View(), entries.View(), archive_.Size(), index.headerOffset);
}

std::optional<ArchiveMember> MemberWalk::Next()
{
    for (;;) {
        // offset_ can lie one past the end when the last member's size is odd and its pad byte is
        // absent.
        if (offset_ >= archive_.Size()) return std::nullopt;
        const std::uint64_t header = offset_;
        const OwnedBytes headerBytes = HeaderAt(header);
        const MemberHeader fields = ParseHeader(headerBytes.View());
        if (!fields.endsWell) ThrowNotAHeader(header);
        ArchiveMember member{fields.name, headerBytes, header, header + HeaderBytes, 0, std::nullopt};

        // A GNU long name is named before anything else can go wrong, so that every message names
        // the member.
        if (fields.badLongNameReference) {
            throw InputError(UnnamedHeader(header) + ": its name field \"" + std::string(fields.nameField) +
                             "\" starts with / but is not / and decimal digits, a reference to the long-name table");
        }
        if (fields.longNameOffset) {
            // A table of 10 bytes takes references 0 to 9. The table has to come before the
            // members that refer to it.
            if (!names_.Present() || *fields.longNameOffset >= names_.Size()) {
                throw InputError(UnnamedHeader(header) + ": its long name " + std::string(fields.name) +
                                 " lies outside the name table (" +
                                 (names_.Present() ? std::to_string(names_.Size()) + " bytes)"
                                                   : "the archive has none before it)"));
            }
            member.name = names_.NameAt(*fields.longNameOffset);
            member.nameBytes = names_.Bytes();
        }
        if (!fields.size) {
            throw InputError(Describe(member) + ": its size field \"" + std::string(fields.sizeField) +
                             "\" is not a decimal number");
        }
        member.dataSize = *fields.size;
        // A thin archive's member is a header alone; its index and name table hold their data.
        if (thin_ && !fields.nameTable && !IsSymbolIndex(member.name) && !IsLinkerDependencies(member.name)) {
            // The next header follows at once, since the stored size describes a file outside the
            // archive.
            offset_ = member.dataOffset;
            member.external = true;
            previous_.reset();
            return member;
        }
        // Zero for a member without a BSD long name, which leaves the adjustments below without
        // effect.
        const std::uint64_t bsdNameBytes = fields.bsdNameBytes.value_or(0);
        const auto takeBsdName = [&member](OwnedBytes bytes) {
            // The bytes are stored first because the name is a view of them.
            member.nameBytes = std::move(bytes);
            member.name = BsdLongName(member.nameBytes.View());
        };
        if (!ELFFormat::FitsIn(archive_.Size(), member.dataOffset, member.dataSize)) {
            // A member cut short is named all the same, where its name lies inside the archive.
            if (fields.bsdNameBytes && bsdNameBytes <= member.dataSize &&
                ELFFormat::FitsIn(archive_.Size(), member.dataOffset, bsdNameBytes)) {
                takeBsdName(ReadOwned(archive_, member.dataOffset, bsdNameBytes));
            }
            throw InputError(Describe(member) + ": its size (" + std::to_string(member.dataSize) +
                             " bytes) runs past the end of the archive (" + std::to_string(archive_.Size()) + " bytes)");
        }
        // Also keeps the subtraction from dataSize below from wrapping around.
        if (bsdNameBytes > member.dataSize) {
            throw InputError(UnnamedHeader(header) + ": its long name " + std::string(fields.name) +
                             " is longer than the member (" + std::to_string(member.dataSize) + " bytes)");
        }
        // Members start on even offsets; the pad byte after an odd size may be missing at the end.
        const std::uint64_t end = member.dataOffset + member.dataSize;
        offset_ = end + (end % 2);

        // Comes after offset_ has moved on, since the read extends to the header there.
        const std::optional<OwnedBytes> body = ReadSmallMember(member);
        if (fields.bsdNameBytes) takeBsdName(BytesAt(body, member.dataOffset, 0, bsdNameBytes));
        // Copied before the BSD name is taken off the size, so an error quotes the size the header
        // states.
        previous_ = member;  // its name and size, for a header after it that is none

        if (fields.nameTable) {
            names_ = LongNameTable(BytesAt(body, member.dataOffset, 0, member.dataSize));
            continue;
        }
        // A BSD name counts in the stored size: with 20 name bytes and a size of 120, the file is
        // the last 100.
        member.dataOffset += bsdNameBytes;
        member.dataSize -= bsdNameBytes;
        if (body) member.data = body->Part(bsdNameBytes, member.dataSize);
        if (IsSymbolIndex(member.name)) {
            CheckIndex(member);
            continue;
        }
        if (IsLinkerDependencies(member.name)) continue;
        return member;
    }
}
