#include "archive_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "elf_format.h"
#include "errors.h"

namespace ArchiveFormat {

namespace {

// Fields of a member header: the name, then date, owner, group and mode (never read here), the
// size in decimal, and two bytes that end every header.
constexpr std::uint64_t NameField = 0;
constexpr std::uint64_t NameFieldBytes = 16;
constexpr std::uint64_t SizeField = 48;
constexpr std::uint64_t SizeFieldBytes = 10;
constexpr std::uint64_t EndMarkerField = 58;
constexpr std::string_view EndMarker = "`\n";
constexpr std::string_view BsdLongNamePrefix = "#1/";

std::string_view Field(ByteView bytes, std::uint64_t offset, std::uint64_t length)
{
    return {reinterpret_cast<const char*>(bytes.data() + offset), static_cast<std::size_t>(length)};
}

std::string_view TrimTrailing(std::string_view text, std::string_view characters)
{
    while (!text.empty() && characters.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal field: digits from its start, spaces after them. A field of 16 digits at most cannot
// overflow.
std::optional<std::uint64_t> DecimalField(std::string_view field)
{
    const std::string_view digits = TrimTrailing(field, " ");
    if (!AllDigits(digits)) return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Members that index or name the others, and hold no file of the library.
bool IsSymbolIndex(std::string_view name)
{
    return name == "/" || name == "/SYM64/" || name == "__.SYMDEF" || name == "__.SYMDEF SORTED" ||
           name == "__.SYMDEF_64" || name == "__.SYMDEF_64 SORTED";
}

std::string AtOffset(std::uint64_t offset)
{
    return "(at offset " + ELFFormat::Hex(offset) + ")";
}

}  // namespace

Kind KindOf(ByteView start)
{
    const auto begins = [start](std::string_view magic) {
        return start.size() >= magic.size() && std::memcmp(start.data(), magic.data(), magic.size()) == 0;
    };
    if (begins(Magic)) return Kind::Archive;
    if (begins(ThinMagic)) return Kind::Thin;
    return Kind::NotArchive;
}

std::string Describe(const Member& member)
{
    return "member " + member.name + " " + AtOffset(member.headerOffset);
}

MemberWalk::MemberWalk(const ByteSource& archive) : archive_(archive), offset_(Magic.size()) {}

OwnedBytes MemberWalk::HeaderBytesAt(const std::string& unnamed)
{
    if (readAhead_.size() == HeaderBytes) return std::exchange(readAhead_, {});
    if (!ELFFormat::FitsIn(archive_.Size(), offset_, HeaderBytes)) {
        throw InputError(unnamed + " runs past the end of the archive (" + std::to_string(archive_.Size()) + " bytes)");
    }
    return archive_.Read(offset_, HeaderBytes);
}

std::optional<Member> MemberWalk::Next()
{
    for (;;) {
        if (offset_ >= archive_.Size()) return std::nullopt;
        const std::uint64_t header = offset_;
        const std::string unnamed = "the member header " + AtOffset(header);
        const OwnedBytes headerBytes = HeaderBytesAt(unnamed);
        const ByteView fields = headerBytes.View();
        if (Field(fields, EndMarkerField, EndMarker.size()) != EndMarker) {
            throw InputError(unnamed + " does not end with the bytes 60 0A, so it is not a member header");
        }
        const std::string_view rawName = TrimTrailing(Field(fields, NameField, NameFieldBytes), " ");
        // A GNU short name ends with '/'; the special names ("/", "//", "/SYM64/", "/<offset>") start with it.
        const bool gnuShortName = rawName.size() > 1 && rawName[0] != '/' && rawName.ends_with('/');
        Member member{std::string(gnuShortName ? rawName.substr(0, rawName.size() - 1) : rawName), header,
                      header + HeaderBytes, 0, std::nullopt};
        const std::string_view sizeField = Field(fields, SizeField, SizeFieldBytes);
        const std::optional<std::uint64_t> size = DecimalField(sizeField);
        if (!size) {
            throw InputError(Describe(member) + ": its size field \"" + std::string(sizeField) +
                             "\" is not a decimal number");
        }
        member.dataSize = *size;
        if (!ELFFormat::FitsIn(archive_.Size(), member.dataOffset, member.dataSize)) {
            throw InputError(Describe(member) + ": its size (" + std::to_string(member.dataSize) +
                             " bytes) runs past the end of the archive (" + std::to_string(archive_.Size()) + " bytes)");
        }
        // Members start on even offsets; the pad byte after an odd size may be missing at the end.
        const std::uint64_t end = member.dataOffset + member.dataSize;
        offset_ = end + (end % 2);

        // A small member is read whole in one read with the header after it, where there is one.
        std::optional<OwnedBytes> body;
        if (member.dataSize <= SmallMemberBytes) {
            const std::uint64_t readEnd = std::min(archive_.Size(), offset_ + HeaderBytes);
            const OwnedBytes block = archive_.Read(member.dataOffset, readEnd - member.dataOffset);
            body = block.Part(0, member.dataSize);
            if (readEnd == offset_ + HeaderBytes) readAhead_ = block.Part(offset_ - member.dataOffset, HeaderBytes);
        }
        const auto bodyPart = [&](std::uint64_t offset, std::uint64_t length) {
            return body ? body->Part(offset, length) : archive_.Read(member.dataOffset + offset, length);
        };

        if (rawName == "//") {
            const OwnedBytes table = bodyPart(0, member.dataSize);
            nameTable_.assign(reinterpret_cast<const char*>(table.data()), table.size());
            hasNameTable_ = true;
            continue;
        }
        const std::optional<std::uint64_t> gnuLongName =
            rawName.starts_with('/') ? DecimalField(rawName.substr(1)) : std::nullopt;
        const std::optional<std::uint64_t> bsdLongName =
            rawName.starts_with(BsdLongNamePrefix) ? DecimalField(rawName.substr(BsdLongNamePrefix.size())) : std::nullopt;
        std::uint64_t nameBytes = 0;
        if (const std::optional<std::uint64_t> start = gnuLongName) {
            // A GNU long name: its offset in the name table, where it ends with "/\n".
            if (!hasNameTable_ || *start >= nameTable_.size()) {
                throw InputError(unnamed + ": its long name " + std::string(rawName) + " lies outside the name table (" +
                                 (hasNameTable_ ? std::to_string(nameTable_.size()) + " bytes)"
                                                : "the archive has none before it)"));
            }
            const std::string_view rest = std::string_view(nameTable_).substr(*start);
            member.name = TrimTrailing(rest.substr(0, rest.find('\n')), "/");
        } else if (const std::optional<std::uint64_t> length = bsdLongName) {
            // A BSD long name: the first bytes of the data, padded with zero bytes.
            if (*length > member.dataSize) {
                throw InputError(unnamed + ": its long name " + std::string(rawName) + " is longer than the member (" +
                                 std::to_string(member.dataSize) + " bytes)");
            }
            nameBytes = *length;
            member.name = TrimTrailing(Field(bodyPart(0, nameBytes).View(), 0, nameBytes), std::string_view("\0", 1));
            member.dataOffset += nameBytes;
            member.dataSize -= nameBytes;
        }
        if (IsSymbolIndex(member.name)) continue;
        if (body) member.data = body->Part(nameBytes, member.dataSize);
        return member;
    }
}

}  // namespace ArchiveFormat
