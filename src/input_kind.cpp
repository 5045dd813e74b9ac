/*
 * Classifies an input by its leading bytes and words the messages for inputs that cannot be read.
 * IdentifyInput alone decides the kind; DescribeStart builds on it and then tries looser signs
 * that have no kind of their own, such as COFF machine fields or plain text. The two Throw
 * functions always end in an InputError, the first adding a hint where the start shows a familiar
 * mix-up.
 */
#include "input_kind.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "archive_format.h"
#include "elf_format.h"
#include "errors.h"
#include "hex_text.h"

namespace {

// How many of an input's first bytes a message shows when it is not ELF.
constexpr std::size_t StartShown = 8;

constexpr std::array<std::uint8_t, 4> Bitcode{'B', 'C', 0xC0, 0xDE};
constexpr std::array<std::uint8_t, 4> BitcodeWrapper{0xDE, 0xC0, 0x17, 0x0B};
// The machine field that starts a COFF object (x86, x86-64, ARM64), and an import-library entry.
constexpr std::array<std::array<std::uint8_t, 2>, 3> CoffMachines{{{0x4C, 0x01}, {0x64, 0x86}, {0x64, 0xAA}}};
constexpr std::array<std::uint8_t, 4> ImportEntry{0x00, 0x00, 0xFF, 0xFF};

// The length is compared first, since std::equal would otherwise read past the end of a short
// input.
template <class Magic>
bool StartsWith(ByteView start, const Magic& magic)
{
    return start.size() >= magic.size() && std::equal(magic.begin(), magic.end(), start.begin());
}

// Each char is made unsigned before the comparison: where char is signed, a byte of 0x80 or above
// would otherwise never equal its counterpart.
bool StartsWithText(ByteView start, std::string_view magic)
{
    return start.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), start.begin(), [](char a, std::uint8_t b) {
               return static_cast<std::uint8_t>(a) == b;
           });
}

}  // namespace

InputKind IdentifyInput(ByteView start)
{
    if (ELFFormat::StartsWithElfMagic(start)) return InputKind::Elf;
    if (StartsWithText(start, ArchiveFormat::Magic)) return InputKind::Archive;
    if (StartsWithText(start, ArchiveFormat::ThinMagic)) return InputKind::ThinArchive;
    if (StartsWith(start, Bitcode) || StartsWith(start, BitcodeWrapper)) return InputKind::LlvmBitcode;
    return InputKind::Neither;
}

std::string DescribeStart(ByteView file)
{
    if (file.empty()) return "it is empty";
    // IdentifyInput sees only these bytes below, so StartShown must not drop under the length of
    // the longest magic; the archive ones take all eight.
    const ByteView start = file.first(std::min(file.size(), StartShown));
    std::string text = "it starts with";
    for (const std::uint8_t byte : start) {
        AppendHexByte(text.append(" "), byte, true);
    }
    switch (IdentifyInput(start)) {
    case InputKind::LlvmBitcode: return text + ", LLVM bitcode (as -flto makes)";
    case InputKind::Archive:
    case InputKind::ThinArchive: return text + ", an archive (a library inside this one, whose members are not read)";
    case InputKind::Elf:
    case InputKind::Neither: break;
    }
    // Two bytes are weak evidence, so this runs only once the kinds above are ruled out.
    if (std::any_of(CoffMachines.begin(), CoffMachines.end(), [start](const auto& machine) { return StartsWith(start, machine); })) {
        return text + ", a COFF object (Windows)";
    }
    if (StartsWith(start, ImportEntry)) return text + ", a Windows import library entry";
    // Judged on the shown bytes alone: "#include" counts as text, while one byte of 0x80 or above,
    // as in accented UTF-8, prevents it.
    const bool printable = std::all_of(start.begin(), start.end(), [](std::uint8_t byte) {
        return (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t';
    });
    if (printable) return text + ", text";
    return text;
}

void ThrowNeitherElfNorLibrary(ByteView start)
{
    const std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
    std::string why = start.empty() ? "the file is empty"
                                    : "it does not start with the ELF magic bytes 7F 45 4C 46 or with !<arch>";
    // When there is nothing but white space, find_first_not_of gives npos; min turns that into the
    // text's size, so substr yields an empty view instead of throwing.
    const std::string_view firstWord = text.substr(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
    // Such a file fails the archive magic at its eighth byte, where CR stands in place of LF.
    if (text.starts_with("!<arch>\r\n")) {
        why += "; it starts as an archive whose line ends were changed to CR LF, which no archiver reads: copy the "
               "library as binary";
    } else if (firstWord.starts_with("/* GNU ld script") || firstWord.starts_with("INPUT") ||
               firstWord.starts_with("GROUP") || firstWord.starts_with("OUTPUT_FORMAT")) {
        why += "; it is a GNU linker script, which names the files to link in its place: give one of those";
    }
    throw InputError("not an ELF file or a static library (" + why + ")");
}

void ThrowThinArchive()
{
    throw InputError("a thin archive (it starts with !<thin>): its members are kept in other files, which are "
                     "not read; make a normal archive of them with ar");
}
