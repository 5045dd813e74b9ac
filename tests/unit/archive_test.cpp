#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "member_walk.h"
#include "elf_format.h"
#include "elf_image_builder.h"
#include "errors.h"
#include "test_source.h"
#include "name_gathering.h"
#include "symbol_scan.h"

namespace {

using test::Bytes;
using Names = std::vector<std::string>;

struct MemberFile {
    std::string name;
    Bytes bytes;
};

void Append(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A 60-byte member header with the given name field and size field, padded as ar pads them.
std::string Header(const std::string& name, const std::string& size)
{
    std::string header = name;
    header.resize(16, ' ');
    header += "0           0     0     644     ";
    header += size;
    header.resize(58, ' ');
    return header + "`\n";
}

void AppendMember(Bytes& archive, const std::string& nameField, const Bytes& data)
{
    Append(archive, Header(nameField, std::to_string(data.size())));
    archive.insert(archive.end(), data.begin(), data.end());
    if (archive.size() % 2 != 0) archive.push_back('\n');
}

// The System V/GNU layout: a symbol index, a long-name table for names of 16 bytes and more.
Bytes GnuArchive(const std::vector<MemberFile>& members)
{
    Bytes archive;
    Append(archive, "!<arch>\n");
    AppendMember(archive, "/", Bytes{0, 0, 0, 0});
    std::string longNames;
    std::vector<std::string> nameFields;
    for (const MemberFile& member : members) {
        if (member.name.size() < 15) {
            nameFields.push_back(member.name + "/");
        } else {
            nameFields.push_back("/" + std::to_string(longNames.size()));
            longNames += member.name + "/\n";
        }
    }
    if (!longNames.empty()) AppendMember(archive, "//", Bytes(longNames.begin(), longNames.end()));
    for (std::size_t index = 0; index < members.size(); ++index) AppendMember(archive, nameFields[index], members[index].bytes);
    return archive;
}

// The BSD layout: a __.SYMDEF index, long names stored before the data, padded with zero bytes.
Bytes BsdArchive(const std::vector<MemberFile>& members)
{
    Bytes archive;
    Append(archive, "!<arch>\n");
    const auto appendNamed = [&archive](const std::string& name, const Bytes& data) {
        if (name.size() <= 16 && name.find(' ') == std::string::npos) {
            AppendMember(archive, name, data);
            return;
        }
        Bytes named(name.begin(), name.end());
        named.resize((name.size() + 4) / 4 * 4, 0);
        const std::size_t nameBytes = named.size();
        named.insert(named.end(), data.begin(), data.end());
        AppendMember(archive, "#1/" + std::to_string(nameBytes), named);
    };
    appendNamed("__.SYMDEF SORTED", Bytes(8, 0));
    for (const MemberFile& member : members) appendNamed(member.name, member.bytes);
    return archive;
}

// Gathers from a source that hands out each range the scan asks for as a copy of its own.
GatheredNames Gather(const Bytes& bytes)
{
    const test::CopyingSource source(bytes);
    return GatherFunctionNames(source, std::pmr::get_default_resource());
}

Names GatherNames(const Bytes& bytes)
{
    const GatheredNames gathered = Gather(bytes);
    return test::Strings(*gathered.names);
}

std::string RefusalOf(const Bytes& bytes)
{
    try {
        (void)GatherNames(bytes);
    } catch (const InputError& error) {
        return error.Message();
    }
    return "(accepted)";
}

Bytes Object(const std::vector<std::string>& functions, test::Kind kind = test::BigEndian32)
{
    std::vector<test::Symbol> symbols;
    for (const std::string& name : functions) symbols.push_back({name, ELFFormat::GlobalFunctionInfo});
    symbols.push_back({"local_helper", 0x02});
    return test::StandardImage(symbols, kind).bytes;
}

// Members of every kind, with odd sizes (a pad byte after each), long names and a name with a space.
std::vector<MemberFile> MixedMembers()
{
    std::vector<MemberFile> members{
        {"crc.o", Object({"crc", "Scale"}, test::EveryKind[0])},
        {"a_member_name_longer_than_sixteen.o", Object({"CRC32"}, test::EveryKind[1])},
        {"with space.o", Object({}, test::EveryKind[2])},
        {"scale32.o", Object({"scale32", "lonely"}, test::EveryKind[3])},
    };
    for (MemberFile& member : members) {
        if (member.bytes.size() % 2 == 0) member.bytes.push_back(0);
    }
    return members;
}

TEST(Archive, GathersTheNamesOfEveryMemberInArchiveOrder)
{
    const Names expected{"crc", "Scale", "CRC32", "scale32", "lonely"};
    const Bytes gnu = GnuArchive(MixedMembers());
    EXPECT_EQ(GatherNames(gnu), expected);
    EXPECT_EQ(GatherNames(BsdArchive(MixedMembers())), expected);
    // The pad byte after an odd-sized last member may be missing.
    EXPECT_EQ(GatherNames(Bytes(gnu.begin(), gnu.end() - 1)), expected);
    // Small members are read whole with the header after them; large ones range by range, as their
    // scan asks. Either way only the ranges handed out are read.
    std::vector<MemberFile> large = MixedMembers();
    for (MemberFile& member : large) member.bytes.resize(member.bytes.size() + (std::size_t{100} << 10), 0xEE);
    EXPECT_EQ(GatherNames(GnuArchive(large)), expected);
    EXPECT_EQ(GatherNames(BsdArchive(large)), expected);
}

// A member larger than the size read whole is read only where its scan looks: the bytes behind its
// tables (debug data) are never read, wherever it stands among small members; a small member is
// read whole together with the header after it.
TEST(Archive, ReadsALargeMemberOnlyWhereItsScanLooks)
{
    const auto withDebugData = [](MemberFile member) {
        member.bytes.resize(member.bytes.size() + (std::size_t{1} << 20), 0xEE);
        return member;
    };
    const MemberFile small1{"crc.o", Object({"crc"})};
    const MemberFile small2{"scale.o", Object({"Scale"})};
    const MemberFile large1 = withDebugData({"crc32.o", Object({"CRC32"})});
    const MemberFile large2 = withDebugData({"scale32.o", Object({"scale32"})});
    const std::vector<MemberFile> interleaved{small1, large1, small2, large2};
    const std::vector<MemberFile> grouped{small1, small2, large1, large2};
    std::vector<std::uint64_t> bytesRead;
    for (const auto& members : {interleaved, grouped}) {
        const test::CopyingSource source(GnuArchive(members));
        const GatheredNames gathered = GatherFunctionNames(source, std::pmr::get_default_resource());
        EXPECT_EQ(gathered.names->Count(), 4U);
        EXPECT_LT(source.BytesRead(), std::uint64_t{64} << 10) << source.Size();
        bytesRead.push_back(source.BytesRead());
    }
    EXPECT_LE(bytesRead[0], 2 * bytesRead[1]);

    // The start, the first header, then the index and each small member with the header after it.
    const test::CopyingSource smallOnly(GnuArchive({small1, small2}));
    (void)GatherFunctionNames(smallOnly, std::pmr::get_default_resource());
    EXPECT_EQ(smallOnly.Reads(), 5U);
}

TEST(Archive, NamesMembersAsTheArchiveSpellsThem)
{
    for (const auto& build : {GnuArchive, BsdArchive}) {
        const Bytes archive = build(MixedMembers());
        const test::CopyingSource source(archive);
        MemberWalk walk(source);
        Names names;
        while (const auto member = walk.Next()) {
            names.emplace_back(member->name);
            EXPECT_EQ(ELFFormat::Load32(archive, member->dataOffset), 0x7F454C46U) << member->name;
        }
        EXPECT_EQ(names, (Names{"crc.o", "a_member_name_longer_than_sixteen.o", "with space.o", "scale32.o"}));
    }
}

TEST(Archive, NotesWhenNothingWasCompared)
{
    const Bytes emptyArchive{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
    EXPECT_EQ(Gather(emptyArchive).note, "an empty archive, so no names were compared");
    EXPECT_EQ(Gather(GnuArchive({})).note, "an empty archive, so no names were compared");
    const Bytes stripped = test::BuildImage({{1, Bytes(8, 0)}}).bytes;
    EXPECT_EQ(Gather(GnuArchive({{"stripped.o", stripped}})).note,
              "no member has a symbol table (.symtab), so no names were compared");
    EXPECT_EQ(Gather(GnuArchive({{"stripped.o", stripped}, {"crc.o", Object({"crc"})}})).note, "");
}

std::size_t LastMemberHeader(const Bytes& archive)
{
    const test::CopyingSource source(archive);
    MemberWalk walk(source);
    std::size_t last = 0;
    while (const auto member = walk.Next()) last = member->headerOffset;
    return last;
}

TEST(Archive, RefusesMalformedArchivesNamingTheMember)
{
    const Bytes object = Object({"crc"});
    const Bytes good = GnuArchive({{"crc.o", object}});
    const std::size_t memberHeader = LastMemberHeader(good);
    struct Case {
        const char* description;
        Bytes archive;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"header cut short", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(memberHeader) + 30),
                     "the member header (at offset " + ELFFormat::Hex(memberHeader) +
                         ") runs past the end of the archive"});
    Bytes noMarker = good;
    noMarker[memberHeader + 58] = 'x';
    cases.push_back({"no end marker", noMarker, "does not end with the bytes 60 0A"});
    Bytes badSize = good;
    std::copy_n("12a4", 4, badSize.begin() + static_cast<std::ptrdiff_t>(memberHeader) + 48);
    cases.push_back({"size not decimal", badSize, "member crc.o (at offset " + ELFFormat::Hex(memberHeader) +
                                                      "): its size field \"12a4      \" is not a decimal number"});
    cases.push_back({"size past the end", Bytes(good.begin(), good.end() - 10),
                     "member crc.o (at offset " + ELFFormat::Hex(memberHeader) + "): its size (" +
                         std::to_string(object.size()) + " bytes) runs past the end of the archive"});
    Bytes outsideTable = GnuArchive({{"a_member_name_longer_than_sixteen.o", object}});
    const std::size_t longHeader = LastMemberHeader(outsideTable);
    std::copy_n("/999", 4, outsideTable.begin() + static_cast<std::ptrdiff_t>(longHeader));
    cases.push_back({"long name outside the table", outsideTable,
                     "its long name /999 lies outside the name table (37 bytes)"});
    Bytes noTable;
    Append(noTable, "!<arch>\n");
    AppendMember(noTable, "/0", object);
    cases.push_back({"long name without a table", noTable, "the archive has none before it"});
    cases.push_back({"BSD name longer than the member", [] {
                         Bytes archive;
                         Append(archive, "!<arch>\n");
                         AppendMember(archive, "#1/20", Bytes(8, 'x'));
                         return archive;
                     }(),
                     "its long name #1/20 is longer than the member (8 bytes)"});
    cases.push_back({"bitcode member cut short", GnuArchive({{"lto.o", Bytes{'B', 'C', 0xC0, 0xDE, 0x35, 0x14}}}),
                     "member lto.o (at offset 0x48): the LLVM bitcode (6 bytes) is not a whole number of 32-bit words"});
    Bytes brokenElf = object;
    brokenElf[4] = 9;
    cases.push_back({"malformed ELF member", GnuArchive({{"crc.o", object}, {"bad.o", brokenElf}}),
                     "member bad.o (at offset "});
    cases.push_back({"thin archive", Bytes{'!', '<', 't', 'h', 'i', 'n', '>', '\n'}, "a thin archive"});

    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.description);
        const std::string message = RefusalOf(refused.archive);
        EXPECT_NE(message.find(refused.message), std::string::npos) << message;
    }
    EXPECT_NE(RefusalOf(GnuArchive({{"bad.o", brokenElf}})).find("unknown ELF class"), std::string::npos);
}

// A member that is no object this tool reads (text, a Windows object, an empty file, a library
// inside the library) is named in a note and passed over; the other members are reported.
TEST(Archive, PassesOverMembersThatAreNoObjects)
{
    const Bytes crc = Object({"crc"});
    const Bytes crc32 = Object({"CRC32"});
    const struct {
        const char* description;
        Bytes member;
        std::string shown;
    } cases[] = {
        {"text", Bytes{'h', 'i', '\n', 't'}, "it starts with 68 69 0A 74, text"},
        {"COFF", Bytes{0x64, 0x86, 7, 0, 0, 0, 0, 0, 1}, "it starts with 64 86 07 00 00 00 00 00, a COFF object (Windows)"},
        {"empty", {}, "it is empty"},
        {"library", GnuArchive({{"crc.o", crc}}), "it starts with 21 3C 61 72 63 68 3E 0A, an archive"},
    };
    for (const auto& passedOver : cases) {
        SCOPED_TRACE(passedOver.description);
        const GatheredNames gathered = Gather(GnuArchive({{"crc.o", crc}, {"other", passedOver.member}, {"crc32.o", crc32}}));
        EXPECT_EQ(test::Strings(*gathered.names), (Names{"crc", "CRC32"}));
        EXPECT_NE(gathered.note.find("member other (at offset "), std::string::npos) << gathered.note;
        EXPECT_NE(gathered.note.find(") is no object this tool reads and was passed over: " + passedOver.shown),
                  std::string::npos)
            << gathered.note;
    }
    const std::string two = Gather(GnuArchive({{"a.txt", {'a'}}, {"crc.o", crc}, {"b.txt", {'b'}}})).note;
    EXPECT_EQ(two.find("2 members, among them member a.txt (at offset 0x48), are no objects this tool reads and were "
                       "passed over: it starts with 61, text"),
              0U)
        << two;
}

TEST(Archive, BoundsTheNamesOfAllMembersTogether)
{
    // A member whose 1000 symbols all name one 500-byte string: 0.5 MB of names from 17 KB, within
    // the least limit of a file that size (1 MiB). Forty such members outgrow the archive's bound.
    const Bytes member = test::SharedNames(1000, 500);
    EXPECT_EQ(GatherNames(GnuArchive({{"one.o", member}})).size(), 1000U);
    const std::string message = RefusalOf(GnuArchive(std::vector<MemberFile>(40, MemberFile{"many.o", member})));
    EXPECT_NE(message.find("member many.o (at offset "), std::string::npos) << message;
    EXPECT_NE(message.find("overlap so much that together they exceed"), std::string::npos) << message;
}

}  // namespace
