#include "plain_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "test_comparisons.h"
#include "test_names.h"
#include "twin_report.h"

namespace {

ByteSet BytesOf(std::string_view text)
{
    ByteSet bytes;
    for (const char byte : text) bytes.set(static_cast<unsigned char>(byte));
    return bytes;
}

// The C folding with one change to the key of each name, as some locale might make.
NameComparison AsciiWith(std::function<void(std::string& key)> change)
{
    NameComparison comparison = AsciiCaseFolding();
    comparison.key = [change](std::string_view name, std::string& key) {
        AsciiCaseFolding().key(name, key);
        change(key);
    };
    comparison.asciiFoldsLikeC = false;
    comparison.suffixCarriesOver = false;
    return comparison;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Keys in levels, as Windows sort keys are: two bytes of weight a letter at the first level, a
// diacritic weight a letter at the second, an empty third level (case is ignored), a byte 0 at
// the end; '-' weighs only at a fourth level, as in word sort.
NameComparison LevelledKeys(bool contractCs)
{
    NameComparison comparison;
    comparison.keyLayout = NameComparison::KeyLayout::Levels;
    comparison.key = [contractCs](std::string_view name, std::string& key) {
        std::string folded;
        AsciiCaseFolding().key(name, folded);
        if (contractCs) ReplaceAll(folded, "cs", "\x7F");
        std::string first;
        std::string second;
        std::string fourth;
        for (const char byte : folded) {
            if (byte == '-') {
                fourth.push_back('\x05');
                continue;
            }
            first.push_back('\x0E');
            first.push_back(byte);
            second.push_back('\x02');
        }
        key = first + '\x01' + second + '\x01' + '\x01' + fourth + '\0';
    };
    return comparison;
}

TEST(PlainNames, FindsTheBytesOfTheNames)
{
    const test::Names names({"ab", "", "b_Z\xE9"});
    EXPECT_EQ(BytesOfNames(HeldNames(OwnedBytes(), names.List())), BytesOf("ab_Z\xE9"));
}

// Turkish folding: 'I' lowers to a dotless i, out of ASCII.
NameComparison TurkishLike()
{
    NameComparison comparison = AsciiWith([](std::string&) {});
    comparison.key = [](std::string_view name, std::string& key) {
        key.clear();
        for (const char byte : name) {
            if (byte == 'I') {
                key.append("\xC4\xB1");
            } else {
                key.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
            }
        }
    };
    return comparison;
}

ByteSet EveryAsciiByteButZero()
{
    ByteSet bytes;
    for (std::size_t byte = 1; byte < 0x80; ++byte) bytes.set(byte);
    return bytes;
}

struct PlainCase {
    const char* description;
    NameComparison comparison;
    ByteSet used;
    bool plain;
};

TEST(PlainNames, ProvesFromTheKeysThatNamesFoldLikeAscii)
{
    const std::string symbolBytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.$@";
    const auto dropHyphens = [](std::string& key) { ReplaceAll(key, "-", ""); };
    const auto contractCs = [](std::string& key) { ReplaceAll(key, "cs", "\x7F"); };
    const auto kelvin = [](std::string& key) { ReplaceAll(key, "\xE2\x84\xAA", "k"); };
    const std::vector<PlainCase> cases{
        {"C folding, the bytes of symbol names", AsciiCaseFolding(), BytesOf(symbolBytes), true},
        {"C folding, every ASCII byte but 0", AsciiCaseFolding(), EveryAsciiByteButZero(), true},
        {"a byte past ASCII", AsciiCaseFolding(), BytesOf("ab\xE9"), false},
        {"a hyphen that weighs nothing, used", AsciiWith(dropHyphens), BytesOf("ab-"), false},
        {"a hyphen that weighs nothing, unused", AsciiWith(dropHyphens), BytesOf("ab_"), true},
        {"a contraction of c and s, both used", AsciiWith(contractCs), BytesOf("acs"), false},
        {"a contraction of c and s, s unused", AsciiWith(contractCs), BytesOf("ac"), true},
        // Not in `used`, but every name's twin holds the digits of "32".
        {"a digit of the suffix that weighs nothing", AsciiWith([](std::string& key) { ReplaceAll(key, "2", ""); }),
         BytesOf("ab"), false},
        {"Turkish dotless i, 'I' used", TurkishLike(), BytesOf("Ii"), false},
        {"Turkish dotless i, only 'i' used", TurkishLike(), BytesOf("i"), true},
        // A name with the sign itself holds bytes past ASCII, and is not plain.
        {"the Kelvin sign folds to k, which is used", AsciiWith(kelvin), BytesOf("k"), true},
        {"levelled keys", LevelledKeys(false), BytesOf(symbolBytes), true},
        {"levelled keys with a hyphen at the fourth level", LevelledKeys(false), BytesOf("ab-"), false},
        {"levelled keys with a contraction", LevelledKeys(true), BytesOf("acs"), false},
        {"levelled keys with a contraction, c alone", LevelledKeys(true), BytesOf("ac"), true},
    };
    for (const PlainCase& plainCase : cases) {
        SCOPED_TRACE(plainCase.description);
        EXPECT_EQ(FoldsLikeAscii(plainCase.comparison, plainCase.used), plainCase.plain);
    }
}

// Whatever path the report takes, it is the report that the comparison's keys give.
TEST(PlainNames, TheReportIsTheKeysReportWhetherOrNotTheNamesArePlain)
{
    const auto contractCs = [](std::string& key) { ReplaceAll(key, "cs", "c"); };  // "cs" equals "c"
    const NameComparison comparison = AsciiWith(contractCs);
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases{
        {{"ab", "AB32", "c", "cs32"}, {"ab", "c"}},    // not plain: c and s contract
        {{"ab", "AB32", "x", "X32"}, {"ab", "x"}},      // plain
        {{"ab", "Ab32", "c-d", "C-D32"}, {"ab", "c-d"}},
    };
    for (const auto& [names, report] : cases) {
        SCOPED_TRACE(::testing::PrintToString(names));
        const test::Names list(names);
        EXPECT_EQ(test::Strings(ReportTwins(list.List(), comparison)), report);
    }
}

}  // namespace
