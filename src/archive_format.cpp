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

// How much of a long name a message shows: a crafted one may be megabytes long.
constexpr std::size_t NameShown = 200;

std::string ShownName(std::string_view name)
{
    if (name.empty()) return "\"\"";
    if (name.size() <= NameShown) return std::string(name);
    return std::string(name.substr(0, NameShown)) + "... (" + std::to_string(name.size()) + " bytes)";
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
    return "member " + ShownName(member.name) + " " + AtOffset(member.headerOffset);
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

std::string_view MemberWalk::LongName(std::uint64_t start) const
{
    const std::string_view table(reinterpret_cast<const char*>(nameTable_.data()), nameTable_.size());
    const auto lineEnd = std::lower_bound(lineEnds_.begin(), lineEnds_.end(), start);
    const std::uint64_t end = lineEnd == lineEnds_.end() ? table.size() : *lineEnd;
    return TrimTrailing(table.substr(start, end - start), "/");
}

void MemberWalk::CheckIndex(const Member& index, const std::optional<OwnedBytes>& body) const
{
    // Where each layout keeps the member offsets: GNU, a count then the offsets, big-endian; BSD, a
    // byte count then (name, offset) pairs, in the byte order of the machine that wrote it.
    const bool gnu = index.name == "/" || index.name == "/SYM64/";
    const std::uint64_t width = index.name == "/SYM64/" || index.name.starts_with("__.SYMDEF_64") ? 8 : 4;
    if (index.dataSize < width) return;
    // Only the offsets are read of a large GNU index: the count and the entries, not the names.
    OwnedBytes held = body ? *body : OwnedBytes();
    if (!body) {
        const std::uint64_t count =
            gnu ? ELFFormat::LoadWord(archive_.Read(index.dataOffset, width).View(), 0, width, ELFFormat::ByteOrder::BigEndian)
                : index.dataSize;
        const std::uint64_t bytes = gnu && count <= index.dataSize / width - 1 ? width + count * width : index.dataSize;
        held = archive_.Read(index.dataOffset, bytes);
    }
    const ByteView bytes = held.View();
    std::optional<std::uint64_t> past;
    for (const ELFFormat::ByteOrder order : {ELFFormat::ByteOrder::BigEndian, ELFFormat::ByteOrder::LittleEndian}) {
        if (gnu && order == ELFFormat::ByteOrder::LittleEndian) break;
        const std::uint64_t first = ELFFormat::LoadWord(bytes, 0, width, order);
        // The entries must fit the index as its first field says, or the index is not read.
        const std::uint64_t count = gnu ? first : first / (2 * width);
        const std::uint64_t stride = gnu ? width : 2 * width;
        if ((!gnu && first % (2 * width) != 0) || count > (bytes.size() - width) / stride) continue;
        std::optional<std::uint64_t> beyond;
        for (std::uint64_t entry = 0; entry < count && !beyond; ++entry) {
            const std::uint64_t offset =
                ELFFormat::LoadWord(bytes, width + entry * stride + (gnu ? 0 : width), width, order);
            if (offset >= archive_.Size()) beyond = offset;
        }
        // A BSD index that reads well in one byte order is taken in that order.
        if (!beyond) return;
        if (!past) past = beyond;
    }
    if (past) {
        throw InputError("the archive is cut short: its symbol index (the member at offset " +
                         ELFFormat::Hex(index.headerOffset) + ") lists a member at offset " + ELFFormat::Hex(*past) +
                         ", past its end (" + std::to_string(archive_.Size()) + " bytes)");
    }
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
            std::string message = unnamed + " does not end with the bytes 60 0A, so it is not a member header";
            if (previous_) {
                message.append("; the size of ").append(Describe(*previous_)).append(", ");
                message.append(std::to_string(previous_->dataSize)).append(" bytes, led there");
            }
            throw InputError(message);
        }
        const std::string_view rawName = TrimTrailing(Field(fields, NameField, NameFieldBytes), " ");
        // A GNU short name ends with '/'; the special names ("/", "//", "/SYM64/", "/<offset>") start with it.
        const bool gnuShortName = rawName.size() > 1 && rawName[0] != '/' && rawName.ends_with('/');
        Member member{gnuShortName ? rawName.substr(0, rawName.size() - 1) : rawName, headerBytes, header,
                      header + HeaderBytes, 0, std::nullopt};

        // A GNU long name, "/" and decimal digits: its offset in the name table, named before
        // anything else can go wrong, so that every message names the member.
        const bool special = rawName == "/" || rawName == "//" || rawName == "/SYM64/";
        if (rawName.starts_with('/') && !special) {
            const std::string_view digits = rawName.substr(1);
            if (!AllDigits(digits)) {
                throw InputError(unnamed + ": its name field \"" + std::string(Field(fields, NameField, NameFieldBytes)) +
                                 "\" starts with / but is not / and decimal digits, a reference to the long-name "
                                 "table");
            }
            std::uint64_t start = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), start);
            if (!hasNameTable_ || start >= nameTable_.size()) {
                throw InputError(unnamed + ": its long name " + std::string(rawName) + " lies outside the name table (" +
                                 (hasNameTable_ ? std::to_string(nameTable_.size()) + " bytes)"
                                                : "the archive has none before it)"));
            }
            member.name = LongName(start);
            member.nameBytes = nameTable_;
        }

        const std::string_view sizeField = Field(fields, SizeField, SizeFieldBytes);
        const std::optional<std::uint64_t> size = DecimalField(sizeField);
        if (!size) {
            throw InputError(Describe(member) + ": its size field \"" + std::string(sizeField) +
                             "\" is not a decimal number");
        }
        member.dataSize = *size;
        // A BSD long name: the first bytes of the data, padded with zero bytes.
        const std::optional<std::uint64_t> bsdName =
            rawName.starts_with(BsdLongNamePrefix) ? DecimalField(rawName.substr(BsdLongNamePrefix.size())) : std::nullopt;
        const bool bsdLongName = bsdName.has_value();
        const std::uint64_t bsdNameBytes = bsdName.value_or(0);
        const auto takeBsdName = [&member, bsdNameBytes](OwnedBytes bytes) {
            member.nameBytes = std::move(bytes);
            member.name = TrimTrailing(Field(member.nameBytes.View(), 0, bsdNameBytes), std::string_view("\0", 1));
        };
        if (!ELFFormat::FitsIn(archive_.Size(), member.dataOffset, member.dataSize)) {
            // A member cut short is named all the same, where its name lies inside the archive.
            if (bsdLongName && bsdNameBytes <= member.dataSize &&
                ELFFormat::FitsIn(archive_.Size(), member.dataOffset, bsdNameBytes)) {
                takeBsdName(archive_.Read(member.dataOffset, bsdNameBytes));
            }
            throw InputError(Describe(member) + ": its size (" + std::to_string(member.dataSize) +
                             " bytes) runs past the end of the archive (" + std::to_string(archive_.Size()) + " bytes)");
        }
        if (bsdLongName && bsdNameBytes > member.dataSize) {
            throw InputError(unnamed + ": its long name " + std::string(rawName) + " is longer than the member (" +
                             std::to_string(member.dataSize) + " bytes)");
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
        if (bsdLongName) {
            takeBsdName(body ? body->Part(0, bsdNameBytes) : archive_.Read(member.dataOffset, bsdNameBytes));
        }
        previous_ = member;  // its name and size, for a header after it that is none

        if (rawName == "//") {
            nameTable_ = body ? *body : archive_.Read(member.dataOffset, member.dataSize);
            hasNameTable_ = true;
            // Each line of the table ends where its newline is: found once, for every name in it.
            lineEnds_.clear();
            const ByteView table = nameTable_.View();
            for (std::uint64_t at = 0; at < table.size(); ++at) {
                if (table[at] == '\n') lineEnds_.push_back(at);
            }
            continue;
        }
        const std::uint64_t nameBytes = bsdNameBytes;
        member.dataOffset += nameBytes;
        member.dataSize -= nameBytes;
        if (body) member.data = body->Part(nameBytes, member.dataSize);
        if (IsSymbolIndex(member.name)) {
            CheckIndex(member, member.data);
            continue;
        }
        return member;
    }
}

}  // namespace ArchiveFormat
