/*
 * Decodes archive headers, long names and symbol indexes from bytes the caller has read.
 * ParseHeader sorts a name into plain, special, GNU reference or BSD long name; a reference's
 * offset is resolved by LongNameTable::NameAt, and a BSD length says how many bytes to hand to
 * BsdLongName. For an index, SymbolIndexWordBytes gives the size of the first word,
 * SymbolIndexEntryBytes uses that word to say how much more to read, and CheckSymbolIndex takes
 * both pieces. Names come back as views, so the bytes beneath them must outlive them.
 */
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

// Checks no bounds: the caller guarantees that offset + length lies within bytes.
std::string_view Field(ByteView bytes, std::uint64_t offset, std::uint64_t length)
{
    return {reinterpret_cast<const char*>(bytes.data() + offset), static_cast<std::size_t>(length)};
}

std::string_view TrimTrailing(std::string_view text, std::string_view characters)
{
    while (!text.empty() && characters.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

// Empty text is refused, so a blank size field becomes "no number" and not 0.
bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits; a field of 16 digits at most cannot overflow.
std::uint64_t Decimal(std::string_view digits)
{
    std::uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// A decimal field: digits from its start, spaces after them.
std::optional<std::uint64_t> DecimalField(std::string_view field)
{
    const std::string_view digits = TrimTrailing(field, " ");
    if (!AllDigits(digits)) return std::nullopt;
    return Decimal(digits);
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

MemberHeader ParseHeader(ByteView header)
{
    MemberHeader fields;
    fields.endsWell = Field(header, EndMarkerField, EndMarker.size()) == EndMarker;
    fields.nameField = Field(header, NameField, NameFieldBytes);
    const std::string_view rawName = TrimTrailing(fields.nameField, " ");
    // A GNU short name ends with '/'; the special names ("/", "//", "/SYM64/", "/<offset>") start with it.
    const bool gnuShortName = rawName.size() > 1 && rawName[0] != '/' && rawName.ends_with('/');
    // "crc.o/" padded with spaces gives "crc.o"; a name without the final '/' is kept whole.
    fields.name = gnuShortName ? rawName.substr(0, rawName.size() - 1) : rawName;
    fields.nameTable = rawName == "//";
    const bool special = rawName == "/" || fields.nameTable || rawName == "/SYM64/";
    if (rawName.starts_with('/') && !special) {
        const std::string_view digits = rawName.substr(1);
        // "/123" gives offset 123, while "/12x" sets the flag and leaves longNameOffset empty, so
        // Decimal only sees digits.
        fields.badLongNameReference = !AllDigits(digits);
        if (!fields.badLongNameReference) fields.longNameOffset = Decimal(digits);
    }
    if (rawName.starts_with(BsdLongNamePrefix)) fields.bsdNameBytes = DecimalField(rawName.substr(BsdLongNamePrefix.size()));
    fields.sizeField = Field(header, SizeField, SizeFieldBytes);
    fields.size = DecimalField(fields.sizeField);
    return fields;
}

std::string_view BsdLongName(ByteView nameBytes)
{
    // The explicit length 1 matters: built from the literal alone, the view would stop at the zero
    // byte, be empty and trim nothing.
    return TrimTrailing(Field(nameBytes, 0, nameBytes.size()), std::string_view("\0", 1));
}

// Records one entry per line in both vectors, in ascending order, which the binary search in
// NameAt relies on. For "ab.o/\nc.o/\n" the line ends are 5 and 10 and the name ends 4 and 9.
LongNameTable::LongNameTable(OwnedBytes table) : table_(std::move(table)), present_(true)
{
    const ByteView bytes = table_.View();
    std::uint64_t lineStart = 0;
    const auto endLine = [&](std::uint64_t end) {
        std::uint64_t nameEnd = end;
        while (nameEnd > lineStart && bytes[nameEnd - 1] == '/') --nameEnd;
        lineEnds_.push_back(end);
        nameEnds_.push_back(nameEnd);
        lineStart = end + 1;
    };
    while (lineStart < bytes.size()) {
        const void* const lineFeed = std::memchr(bytes.data() + lineStart, '\n', bytes.size() - lineStart);
        // A last line without a line feed ends at the table's size, so each offset below Size()
        // has a line end at or after it.
        endLine(lineFeed == nullptr ? bytes.size() : static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(lineFeed) - bytes.data()));
    }
}

std::string_view LongNameTable::NameAt(std::uint64_t start) const
{
    // Finds the first line end at or after start, so a start on a line feed belongs to the line it
    // closes. With line ends 5 and 10, start 6 picks the second line, whose name ends at 9. A
    // start at or past Size() could find no line and index past nameEnds_.
    const auto line = std::lower_bound(lineEnds_.begin(), lineEnds_.end(), start);
    // A name that starts among its line's trailing '/' is empty.
    const std::uint64_t end = std::max(nameEnds_[static_cast<std::size_t>(line - lineEnds_.begin())], start);
    return Field(table_.View(), start, end - start);
}

bool IsSymbolIndex(std::string_view name)
{
    return name == "/" || name == "/SYM64/" || name == "__.SYMDEF" || name == "__.SYMDEF SORTED" ||
           name == "__.SYMDEF_64" || name == "__.SYMDEF_64 SORTED";
}

bool IsLinkerDependencies(std::string_view name)
{
    return name == "__.LIBDEP";
}

namespace {

bool IsGnuIndex(std::string_view name)
{
    return name == "/" || name == "/SYM64/";
}

}  // namespace

std::uint64_t SymbolIndexWordBytes(std::string_view name)
{
    return name == "/SYM64/" || name.starts_with("__.SYMDEF_64") ? 8 : 4;
}

std::uint64_t SymbolIndexEntryBytes(std::string_view name, ByteView firstWord, std::uint64_t dataSize)
{
    const std::uint64_t width = SymbolIndexWordBytes(name);
    if (dataSize < width) return 0;
    if (!IsGnuIndex(name)) return dataSize - width;
    const std::uint64_t count = ELFFormat::LoadWord(firstWord, 0, width, ELFFormat::ByteOrder::BigEndian);
    // Dividing the space avoids the overflow that count * width could hit with a huge count. With
    // 4-byte words and 20 bytes of data, a count of up to 4 fits.
    return count <= (dataSize - width) / width ? count * width : 0;
}

void CheckSymbolIndex(std::string_view name, ByteView firstWord, ByteView entries, std::uint64_t archiveSize,
                      std::uint64_t headerOffset)
{
    const bool gnu = IsGnuIndex(name);
    const std::uint64_t width = SymbolIndexWordBytes(name);
    if (firstWord.size() < width) return;
    // Holds the first out-of-range offset found; it is only reported once no byte order has read
    // well.
    std::optional<std::uint64_t> past;
    for (const ELFFormat::ByteOrder order : {ELFFormat::ByteOrder::BigEndian, ELFFormat::ByteOrder::LittleEndian}) {
        if (gnu && order == ELFFormat::ByteOrder::LittleEndian) break;
        const std::uint64_t first = ELFFormat::LoadWord(firstWord, 0, width, order);
        // The entries must fit the index as its first word says, or the index is not read.
        const std::uint64_t count = gnu ? first : first / (2 * width);
        // A BSD entry is a pair of words, so with 4-byte words a first word of 16 means two
        // entries of 8 bytes.
        const std::uint64_t stride = gnu ? width : 2 * width;
        // This also rules out the wrong byte order: a little-endian 16 reads as 268435456 in
        // big-endian, far more than a small index holds. An order skipped here leaves past unset,
        // so an index that fits neither order is accepted unread.
        if ((!gnu && first % (2 * width) != 0) || count > entries.size() / stride) continue;
        std::optional<std::uint64_t> beyond;
        for (std::uint64_t entry = 0; entry < count && !beyond; ++entry) {
            // The member offset is a GNU entry's only word, but the second word of a BSD pair.
            const std::uint64_t offset = ELFFormat::LoadWord(entries, entry * stride + (gnu ? 0 : width), width, order);
            if (offset >= archiveSize) beyond = offset;
        }
        // A BSD index that reads well in one byte order is taken in that order.
        if (!beyond) return;
        if (!past) past = beyond;
    }
    if (past) {
        throw InputError("the archive is cut short: its symbol index (the member at offset " +
                         ELFFormat::Hex(headerOffset) + ") lists a member at offset " + ELFFormat::Hex(*past) +
                         ", past its end (" + std::to_string(archiveSize) + " bytes)");
    }
}

std::string AtOffset(std::uint64_t offset)
{
    return "(at offset " + ELFFormat::Hex(offset) + ")";
}

std::string Describe(std::string_view name, std::uint64_t headerOffset)
{
    return "member " + ShownName(name) + " " + AtOffset(headerOffset);
}

}  // namespace ArchiveFormat
