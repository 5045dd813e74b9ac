#include "symbol_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "elf_format.h"
#include "elf_image_builder.h"
#include "errors.h"
#include "test_comparisons.h"
#include "test_names.h"
#include "test_source.h"
#include "twin_report.h"

namespace {

using test::Bytes;
using test::Image;
using test::Put16;
using test::Put32;
using test::Section;
using test::SharedNames;
using test::StringTable;
using test::Symbol;
using test::SymbolEntries;

// The names a scan through windows of `windowBytes` finds, or the message it refuses the file with.
std::vector<std::string> OutcomeThroughWindows(const ByteSource& file, std::uint64_t windowBytes)
{
    try {
        return test::ScanFile(file, FastHash(3), windowBytes).Names();
    } catch (const InputError& error) {
        return {"refused: " + error.Message()};
    }
}

// Runs the scan the way the tool does on a regular file, over ranges handed out one by one. Through
// windows of a few bytes, where names cross from one window into the next and longer ones are
// read apart, it finds the same names or refuses the file with the same message; so it does through
// one window of 4 GiB, past what a 32-bit start can be shifted by (a fuzzing finding).
std::vector<std::string> GatherNames(const Bytes& bytes)
{
    const test::CopyingSource file(bytes);
    for (const std::uint64_t windowBytes : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{16}, std::uint64_t{1} << 32}) {
        EXPECT_EQ(OutcomeThroughWindows(file, windowBytes), OutcomeThroughWindows(file, StreamedNames::DefaultWindowBytes))
            << "through windows of " << windowBytes << " bytes";
    }
    const test::ScannedFile scanned = test::ScanFile(file);
    return scanned.Names();
}

using Names = std::vector<std::string>;

struct LayoutCase {
    const char* description;
    std::function<Bytes()> build;
    Names expected;
};

Bytes Standard(const std::vector<Symbol>& symbols)
{
    return test::StandardImage(symbols).bytes;
}

// Section names first in header order, as in many linked files: the first string table is
// .shstrtab, and the names must still come from .strtab.
Bytes SectionNamesFirst()
{
    const std::vector<Symbol> symbols{{"alpha"}, {"beta"}};
    const StringTable strings(test::NamesOf(symbols));
    return test::BuildImage({
                                {1, Bytes(4, 0)},
                                {3, StringTable({".text", ".shstrtab", ".symtab", ".strtab"}).bytes},
                                {2, SymbolEntries(symbols, strings), 4, 16},
                                {3, strings.bytes},
                            })
        .bytes;
}

Bytes TwoSymbolTables()
{
    const std::vector<Symbol> first{{"first"}};
    const std::vector<Symbol> second{{"second"}};
    const StringTable firstStrings(test::NamesOf(first));
    const StringTable secondStrings(test::NamesOf(second));
    return test::BuildImage({
                                {2, SymbolEntries(first, firstStrings), 2, 16},
                                {3, firstStrings.bytes},
                                {2, SymbolEntries(second, secondStrings), 4, 16},
                                {3, secondStrings.bytes},
                            })
        .bytes;
}

Bytes EntrySize(std::uint32_t entsize, std::uint32_t extraTableBytes)
{
    const std::vector<Symbol> symbols{{"one"}, {"two"}};
    const StringTable strings(test::NamesOf(symbols));
    Bytes entries = SymbolEntries(symbols, strings, entsize);
    entries.resize(entries.size() + extraTableBytes, 0);
    return test::BuildImage({{2, entries, 2, entsize}, {3, strings.bytes}}).bytes;
}

Bytes SectionHeaderStride(std::uint32_t shentsize)
{
    const std::vector<Symbol> symbols{{"wide"}};
    const StringTable strings(test::NamesOf(symbols));
    return test::BuildImage({{2, SymbolEntries(symbols, strings), 2, 16}, {3, strings.bytes}}, shentsize).bytes;
}

Bytes ExtendedNumbering()
{
    Image image = test::StandardImage({{"many"}});
    Put16(image.bytes, 48, 0);
    Put32(image.bytes, image.SectionHeader(0) + 20, 5);
    return image.bytes;
}

// With e_shentsize 0 every header is the one at e_shoff, here the null section: no symbol table,
// however many headers e_shnum or the extended count claims.
Bytes ZeroHeaderStride(std::uint32_t extendedCount)
{
    Image image = test::StandardImage({{"unseen"}});
    Put16(image.bytes, 46, 0);
    if (extendedCount != 0) {
        Put16(image.bytes, 48, 0);
        Put32(image.bytes, image.SectionHeader(0) + 20, extendedCount);
    }
    return image.bytes;
}

Bytes WithoutSectionTable()
{
    Image image = test::StandardImage({{"hidden"}});
    Put32(image.bytes, 32, 0);
    return image.bytes;
}

Bytes Stripped()
{
    return test::BuildImage({{1, Bytes(4, 0)}, {3, StringTable({".text", ".shstrtab"}).bytes}}).bytes;
}

// st_name may point beyond its string table's section as long as the name lies in the file.
// A symbol table that starts at offset 0 reads the file header as symbols; with st_info 0x12
// written into e_phoff's first byte, the second entry is gathered, named by e_type and e_machine
// as st_name.
Bytes SymbolTableOverHeader()
{
    Image image = test::StandardImage({{"unused"}});
    const std::uint64_t symtab = image.SectionHeader(2);
    Put32(image.bytes, symtab + 16, 0);   // sh_offset
    Put32(image.bytes, symtab + 20, 32);  // sh_size: two entries
    image.bytes[28] = 0x12;               // st_info of the second entry
    // st_name of the second entry is bytes 16-19 (e_type, e_machine): point it at "unused".
    const std::uint64_t name = image.contentOffsets[3] + 1;
    Put32(image.bytes, 16, static_cast<std::uint32_t>(name - image.contentOffsets[3]));
    return image.bytes;
}

TEST(SymbolScan, GathersGlobalFunctionNamesFromTheLinkedStringTable)
{
    const std::vector<LayoutCase> cases{
        {"only st_info 0x12 counts, undefined ones too",
         [] {
             return Standard({{"global_func"}, {"local_func", 0x02}, {"weak_func", 0x22}, {"global_object", 0x11},
                              {"global_notype", 0x10}, {"undefined_func", 0x12, 0}});
         },
         {"global_func", "undefined_func"}},
        {"symbol-table order with duplicates kept", [] { return Standard({{"a"}, {"b"}, {"a"}}); }, {"a", "b", "a"}},
        {"an empty name", [] { return Standard({{""}, {"x"}}); }, {"", "x"}},
        {"names as raw bytes", [] { return Standard({{"\xC3\x9C" "ber"}}); }, {"\xC3\x9C" "ber"}},
        {".shstrtab before .symtab", SectionNamesFirst, {"alpha", "beta"}},
        {"only the first symbol table is walked", TwoSymbolTables, {"first"}},
        {"entries 24 bytes apart", [] { return EntrySize(24, 0); }, {"one", "two"}},
        {"a partial trailing entry is not walked", [] { return EntrySize(16, 15); }, {"one", "two"}},
        {"section headers 48 bytes apart", [] { return SectionHeaderStride(48); }, {"wide"}},
        {"extended section numbering", ExtendedNumbering, {"many"}},
        {"e_shoff 0 means no sections", WithoutSectionTable, {}},
        {"e_shentsize 0: the one header is the null section", [] { return ZeroHeaderStride(0); }, {}},
        {"e_shentsize 0 with a huge extended count", [] { return ZeroHeaderStride(0xFFFFFFFF); }, {}},
        {"no symbol table", Stripped, {}},
        {"a symbol table overlapping the file header", SymbolTableOverHeader, {"unused"}},
    };
    for (const LayoutCase& layout : cases) {
        SCOPED_TRACE(layout.description);
        EXPECT_EQ(GatherNames(layout.build()), layout.expected);
    }
}

struct MalformedCase {
    const char* description;
    std::function<void(Image&)> damage;
    const char* message;  // a part of the error message
};

// Each damage done to a small image of `kind` gets the file refused with its message.
void ExpectEachRefused(const std::vector<MalformedCase>& cases, test::Kind kind)
{
    for (const MalformedCase& malformed : cases) {
        SCOPED_TRACE(malformed.description);
        Image image = test::StandardImage({{"foo"}, {"foo32"}}, kind);
        malformed.damage(image);
        try {
            GatherNames(image.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_NE(std::string(error.what()).find(malformed.message), std::string::npos) << error.what();
        }
    }
}

TEST(SymbolScan, RefusesMalformedFilesWithAMessageNamingTheFault)
{
    // [1] .text, [2] .symtab, [3] .strtab, [4] .shstrtab; symbols follow the null symbol.
    const auto symtab = [](const Image& image) { return image.SectionHeader(2); };
    const auto symbol = [](const Image& image, int index) { return image.contentOffsets[2] + 16 * index; };
    const std::vector<MalformedCase> cases{
        {"empty file", [](Image& image) { image.bytes.clear(); }, "not an ELF file (the file is empty)"},
        {"cut inside the magic bytes", [](Image& image) { image.bytes.resize(3); }, "does not start with the ELF magic"},
        {"cut inside the identification bytes", [](Image& image) { image.bytes.resize(5); },
         "ends inside the identification bytes"},
        {"shorter than the header fields", [](Image& image) { image.bytes.resize(49); },
         "e_shnum (2 bytes at offset 0x30) lies outside the file (49 bytes)"},
        {"wrong magic", [](Image& image) { image.bytes[1] = 'e'; }, "does not start with the ELF magic"},
        {"unknown class", [](Image& image) { image.bytes[4] = 7; },
         "unknown ELF class (ELF class byte is 7; 1 (32-bit) and 2 (64-bit) are known)"},
        {"no class", [](Image& image) { image.bytes[4] = 0; }, "ELF class byte is 0"},
        {"unknown data encoding", [](Image& image) { image.bytes[5] = 0; },
         "unknown ELF byte order (ELF data byte is 0; 1 (little-endian) and 2 (big-endian) are known)"},
        {"e_shoff past the end", [](Image& image) { Put32(image.bytes, 32, 0x10000); },
         "section header table (5 headers of 40 bytes at e_shoff 0x10000) runs past the end"},
        {"e_shoff wrapping", [](Image& image) { Put32(image.bytes, 32, 0xFFFFFFF0); }, "runs past the end"},
        {"huge e_shnum", [](Image& image) { Put16(image.bytes, 48, 0xFFFF); }, "65535 headers"},
        {"huge extended count",
         [](Image& image) {
             Put16(image.bytes, 48, 0);
             Put32(image.bytes, image.SectionHeader(0) + 20, 0xFFFFFFFF);
         },
         "4294967295 headers"},
        {"extended count with section 0 cut short after its sh_size",
         [](Image& image) {
             Put16(image.bytes, 48, 0);
             Put32(image.bytes, image.SectionHeader(0) + 20, 5);
             image.bytes.resize(image.SectionHeader(0) + 24);
         },
         "section header table (5 headers of 40 bytes at e_shoff 0x34) runs past the end"},
        {"extended count with section 0 outside the file",
         [](Image& image) {
             Put16(image.bytes, 48, 0);
             Put32(image.bytes, 32, 0xFFFFFFF0);
         },
         "sh_size of section header 0"},
        {"e_shentsize 0 with the symbol table as the one header",
         [&](Image& image) {
             Put16(image.bytes, 46, 0);
             Put32(image.bytes, 32, static_cast<std::uint32_t>(symtab(image)));
         },
         "sh_link 3, a section of type 2, not a string table"},
        {"symbol table offset past the end", [&](Image& image) { Put32(image.bytes, symtab(image) + 16, 0x100000); },
         "symbol table (section 2) with sh_offset 0x100000"},
        {"symbol table size past the end", [&](Image& image) { Put32(image.bytes, symtab(image) + 20, 0x100000); },
         "sh_size 1048576 runs past the end"},
        {"symbol table wrapping",
         [&](Image& image) {
             Put32(image.bytes, symtab(image) + 16, 0xFFFFFFF0);
             Put32(image.bytes, symtab(image) + 20, 0x20);
         },
         "runs past the end"},
        {"sh_entsize 0", [&](Image& image) { Put32(image.bytes, symtab(image) + 36, 0); }, "sh_entsize 0"},
        {"entries reaching past the end", [&](Image& image) {
             Put32(image.bytes, symtab(image) + 16, static_cast<std::uint32_t>(image.bytes.size() - 8));
             Put32(image.bytes, symtab(image) + 20, 8);
             Put32(image.bytes, symtab(image) + 36, 8);
         },
         "symbol 0 (16 bytes at offset"},
        {"sh_link out of range", [&](Image& image) { Put32(image.bytes, symtab(image) + 24, 99); },
         "sh_link 99, but the file has only 5 sections"},
        {"sh_link just past the last section", [&](Image& image) { Put32(image.bytes, symtab(image) + 24, 5); },
         "sh_link 5, but the file has only 5 sections"},
        {"sh_link naming a section that is not a string table",
         [&](Image& image) { Put32(image.bytes, symtab(image) + 24, 1); },
         "sh_link 1, a section of type 1, not a string table"},
        {"st_name past the end", [&](Image& image) { Put32(image.bytes, symbol(image, 1), 0xFFFFFFF0); },
         "name of symbol 1 (st_name 0xfffffff0"},
        // The string table of "foo" and "foo32" is "\0foo\0foo32\0", 11 bytes; .shstrtab follows it.
        {"a name starting in the next section",
         [&](Image& image) { Put32(image.bytes, symbol(image, 1), 11); },
         "name of symbol 1 (st_name 0xb) starts past the end of its string table (section 3, 11 bytes at "},
        {"a name running on into the next section",
         [&](Image& image) { Put32(image.bytes, image.SectionHeader(3) + 20, 10); },
         "name of symbol 2 (st_name 0x5) has no terminating zero byte before the end of its string table "
         "(section 3, 10 bytes at "},
        {"string table past the end", [&](Image& image) { Put32(image.bytes, image.SectionHeader(3) + 20, 0x100000); },
         "string table (section 3) of the symbol table (section 2) with sh_offset"},
    };
    ExpectEachRefused(cases, test::BigEndian32);
}

using test::Kind;

// Every class and byte order is read by the same rules.
TEST(SymbolScan, ReadsEveryClassAndByteOrder)
{
    for (const Kind kind : test::EveryKind) {
        SCOPED_TRACE(kind.Name());
        const std::vector<Symbol> symbols{{"global_func"}, {"local_func", 0x02},    {"weak_func", 0x22},
                                          {"object", 0x11}, {"undefined", 0x12, 0}, {"global_func"}};
        EXPECT_EQ(GatherNames(test::StandardImage(symbols, kind).bytes),
                  (Names{"global_func", "undefined", "global_func"}));

        Image extended = test::StandardImage({{"many"}}, kind);
        extended.PutHeaderField(48, 0);
        extended.PutSectionField(0, 20, 5);
        EXPECT_EQ(GatherNames(extended.bytes), Names{"many"});

        // Entries further apart than the kind's own size, and section headers too.
        const std::vector<Symbol> wide{{"one"}, {"two"}};
        const StringTable strings(test::NamesOf(wide));
        const std::uint32_t entsize = kind.SymbolBytes() + 8;
        EXPECT_EQ(GatherNames(test::BuildImage({{2, test::SymbolEntries(wide, strings, entsize, kind), 2, entsize},
                                                {3, strings.bytes}},
                                               kind.SectionHeaderBytes() + 16, kind)
                                  .bytes),
                  (Names{"one", "two"}));
    }
}

// Offsets and sizes of 64 bits near the top of their range must be refused, never wrap around
// into the file.
TEST(SymbolScan, RefusesMalformedFilesOfEveryKind)
{
    constexpr std::uint64_t Top = ~std::uint64_t{0};
    for (const Kind kind : test::EveryKind) {
        SCOPED_TRACE(kind.Name());
        const std::uint64_t top = kind.is64 ? Top : 0xFFFFFFFF;
        const std::vector<MalformedCase> cases{
            {"e_shoff past the end", [](Image& image) { image.PutHeaderField(32, 0x10000); }, "runs past the end"},
            {"e_shoff near the top", [&](Image& image) { image.PutHeaderField(32, top - 15); }, "runs past the end"},
            {"a huge extended count",
             [&](Image& image) {
                 image.PutHeaderField(48, 0);
                 image.PutSectionField(0, 20, top);
             },
             "runs past the end"},
            {"an extended count beyond reach",
             [&](Image& image) {
                 image.PutHeaderField(48, 0);
                 image.PutHeaderField(32, top - 15);
             },
             "sh_size of section header 0"},
            {"symbol table near the top",
             [&](Image& image) {
                 image.PutSectionField(2, 16, top - 15);
                 image.PutSectionField(2, 20, 0x20);
             },
             "runs past the end"},
            {"symbol table size near the top", [&](Image& image) { image.PutSectionField(2, 20, top); },
             "runs past the end"},
            {"string table near the top", [&](Image& image) { image.PutSectionField(3, 16, top - 1); },
             "past the end of the file"},
            {"sh_link out of range", [](Image& image) { image.PutSectionField(2, 24, 99); },
             "sh_link 99, but the file has only 5 sections"},
        };
        ExpectEachRefused(cases, kind);
    }
}

TEST(SymbolScan, RefusesNamesThatTogetherOutgrowTheFile)
{
    // Names sharing one string of 256 KiB, and of 64 KiB, whose bound is the least one.
    const std::vector<std::pair<Bytes, std::string>> cases{
        {SharedNames(64, 256 << 10), "overlap so much that together they exceed 2106864 bytes, 8 times the file size"},
        {SharedNames(64, 64 << 10), "overlap so much that together they exceed 1048576 bytes, the least limit, "
                                    "which applies to files of up to 131072 bytes"},
    };
    for (const auto& [bytes, message] : cases) {
        try {
            GatherNames(bytes);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    // Shared names within the bound are gathered as usual.
    EXPECT_EQ(GatherNames(SharedNames(1000, 16)).size(), 1000U);
}

}  // namespace

namespace {

// The digests learnt in the gathering pass, which reads each name once a word at a time and never
// past its string table, are those of the names as gathered.
TEST(SymbolScan, DigestsTheNamesInTheSamePass)
{
    std::vector<Symbol> symbols;
    for (std::size_t length = 0; length <= 20; ++length) symbols.push_back({std::string(length, 'A' + length % 26)});
    for (const char* name : {"crc32", "CRC32", "32", "2", "Init\xC3\xA9", "\xFF", "abcdefg", "x3232", "tail32"}) {
        symbols.push_back({name});
    }
    for (const Kind kind : test::EveryKind) {
        SCOPED_TRACE(kind.Name());
        const Bytes bytes = test::StandardImage(symbols, kind).bytes;
        const test::CopyingSource file(bytes);
        const test::ScannedFile scanned = test::ScanFile(file, FastHash(11));
        const NameDigests& digests = *scanned.collected->Digests();
        ASSERT_EQ(scanned.collected->Count(), symbols.size());
        const NameDigests expected = DigestNames(*scanned.collected, AsciiCaseFolding(), FastHash(11));
        EXPECT_EQ(std::vector<std::uint32_t>(digests.fingerprints.begin(), digests.fingerprints.end()),
                  std::vector<std::uint32_t>(expected.fingerprints.begin(), expected.fingerprints.end()));
        const auto indices = [](const std::pmr::vector<std::size_t>& list) {
            return std::vector<std::size_t>(list.begin(), list.end());
        };
        EXPECT_EQ(indices(digests.endingIn32), (std::vector<std::size_t>{21, 22, 23, 28, 29}));
        EXPECT_EQ(indices(digests.notAscii), (std::vector<std::size_t>{25, 26}));
        EXPECT_EQ(indices(expected.endingIn32), indices(digests.endingIn32));
        EXPECT_EQ(digests.endingIn32Bytes, std::string_view("crc32CRC3232x3232tail32").size());
        EXPECT_EQ(expected.endingIn32Bytes, digests.endingIn32Bytes);
        EXPECT_EQ(indices(expected.notAscii), indices(digests.notAscii));
    }
}

}  // namespace

namespace {

using test::Kind;

// Names of every length up to past the window's slack, some ending in "32", some beyond ASCII, and
// global functions among other symbols, in a table of many windows.
std::vector<Symbol> MixedSymbols()
{
    std::vector<Symbol> symbols;
    for (std::size_t index = 0; index < 300; ++index) {
        std::string name = "f" + std::to_string(index) + std::string(index % 40, 'x');
        if (index % 7 == 0) name += "32";
        if (index % 11 == 0) name += "\xC3\xA9";
        if (index == 150) name = std::string(9000, 'L');  // longer than any window and its slack
        symbols.push_back({name, static_cast<std::uint8_t>(index % 5 == 0 ? 0x02 : 0x12)});
    }
    return symbols;
}

std::vector<std::string> FunctionNamesOf(const std::vector<Symbol>& symbols)
{
    std::vector<std::string> names;
    for (const Symbol& symbol : symbols) {
        if (symbol.info == 0x12) names.push_back(symbol.name);
    }
    return names;
}

// Through windows of every size, every name is found in symbol-table order, and the names the
// report asks for are read again as they were first read, for any set of them.
TEST(StreamedNames, FindsAndReadsAgainEveryNameThroughWindowsOfAnySize)
{
    const std::vector<Symbol> symbols = MixedSymbols();
    const std::vector<std::string> expected = FunctionNamesOf(symbols);
    for (const Kind kind : test::EveryKind) {
        const Bytes bytes = test::StandardImage(symbols, kind).bytes;
        const test::CopyingSource file(bytes);
        for (const std::uint64_t windowBytes : {1, 7, 64, 4096, 1 << 20}) {
            SCOPED_TRACE(std::string(kind.Name()) + ", windows of " + std::to_string(windowBytes));
            const test::ScannedFile scanned = test::ScanFile(file, FastHash(5), windowBytes);
            EXPECT_EQ(scanned.Names(), expected);
            std::vector<std::size_t> everyThird;
            for (std::size_t index = 0; index < expected.size(); index += 3) everyThird.push_back(index);
            std::vector<std::string> visited(expected.size());
            scanned.collected->Visit(everyThird, [&](std::size_t index, std::string_view name) { visited[index] = name; });
            for (std::size_t index = 0; index < expected.size(); ++index) {
                EXPECT_EQ(visited[index], index % 3 == 0 ? expected[index] : "") << index;
            }
        }
    }
}

// Where asked, the first pass notes every byte the names hold, and no byte of other symbols' names.
TEST(StreamedNames, NoteEveryByteOfTheNamesWhereAsked)
{
    const std::vector<Symbol> symbols = MixedSymbols();
    ByteSet expected;
    for (const std::string& name : FunctionNamesOf(symbols)) {
        for (const char byte : name) expected.set(static_cast<unsigned char>(byte));
    }
    const Bytes bytes = test::StandardImage(symbols).bytes;
    const test::CopyingSource file(bytes);
    const OwnedBytes start = ReadStart(file, ELFFormat::FileHeaderBytes);
    const ElfSections sections(file, ELFFormat::ReadFileHeader(start.View()), "the file", std::pmr::get_default_resource());
    const SymbolTableLocation table = ScanSections(sections);
    for (const std::uint64_t windowBytes : {8, 1 << 20}) {
        for (const bool noteBytes : {false, true}) {
            NameBytesBound bound(file.Size());
            const StreamedNames names(sections, table, std::pmr::get_default_resource(), bound,
                                      {.noteBytes = noteBytes, .windowBytes = windowBytes, .holdTableBytes = 0});
            EXPECT_EQ(names.Digests()->bytes, noteBytes ? std::optional<ByteSet>(expected) : std::nullopt) << windowBytes;
        }
    }
}

// The report over names read again from the file is the report over the same names held.
TEST(StreamedNames, GiveTheReportOfTheSameNamesHeld)
{
    std::vector<Symbol> symbols;
    for (const char* name : {"crc", "CRC32", "Init", "init32", "x", "x32", "x3232", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9" "32",
                             "lone", "lone_32", "dup", "dup", "DUP32"}) {
        symbols.push_back({name});
    }
    for (int index = 0; index < 200; ++index) symbols.push_back({"filler_" + std::to_string(index) + "_function"});
    const test::Names held(FunctionNamesOf(symbols));
    for (const bool withoutShortcut : {false, true}) {
        NameComparison comparison = test::AsciiComparison();
        comparison.asciiFoldsLikeC = !withoutShortcut;
        const std::vector<std::string> expected = test::Strings(ReportTwins(held.List(), comparison));
        ASSERT_EQ(expected, (std::vector<std::string>{"crc", "Init", "x", "x32", "\xC3\x89t\xC3\xA9", "dup", "dup"}));
        const Bytes bytes = test::StandardImage(symbols, Kind{true, false}).bytes;
        const test::CopyingSource file(bytes);
        for (const std::uint64_t windowBytes : {1, 64, 1 << 20}) {
            SCOPED_TRACE(windowBytes);
            const test::ScannedFile scanned = test::ScanFile(file, FastHash(9), windowBytes);
            EXPECT_EQ(test::Strings(ReportTwins(*scanned.collected, comparison)->List()), expected);
        }
    }
}

// Where several names are at fault, the message names the first in symbol-table order, whichever
// window met its name first.
TEST(StreamedNames, NameTheFirstSymbolAtFaultWhateverTheWindows)
{
    // "\0early\0...\0late": symbol 1 names the last name, symbol 2 the first; the table is cut
    // inside the last name, so symbol 1's name has no zero byte, and symbol 3 starts past the end.
    for (const std::uint64_t windowBytes : {1, 4, 64, 1 << 20}) {
        SCOPED_TRACE(windowBytes);
        Image image = test::StandardImage({{"late"}, {"early"}, {"middle"}});
        const StringTable strings({"late", "early", "middle"});
        Put32(image.bytes, image.contentOffsets[2] + 16 * 1, strings.offsets[2]);  // symbol 1: "middle", last
        Put32(image.bytes, image.contentOffsets[2] + 16 * 2, strings.offsets[1]);
        Put32(image.bytes, image.contentOffsets[2] + 16 * 3, 0x1000);
        Put32(image.bytes, image.SectionHeader(3) + 20, static_cast<std::uint32_t>(strings.bytes.size() - 2));
        const test::CopyingSource file(image.bytes);
        EXPECT_EQ(OutcomeThroughWindows(file, windowBytes).front(),
                  "refused: name of symbol 1 (st_name 0xc) has no terminating zero byte before the end of its string "
                  "table (section 3, 17 bytes at " + ELFFormat::Hex(image.contentOffsets[3]) + ")");
    }
}

}  // namespace
