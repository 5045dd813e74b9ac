#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "name_key.h"
#include "plain_names.h"
#include "platform.h"
#include "test_comparisons.h"
#include "test_names.h"
#include "twin_report.h"

namespace {

class LocaleNameKey : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Sets the locale, looking also among the locales the build has generated for the tests.
    static bool UseLocale(const char* name)
    {
        if (const char* generated = std::getenv("TWINSCAN_TEST_LOCALES")) ::setenv("LOCPATH", generated, 1);
        return std::setlocale(LC_ALL, name) != nullptr;
    }

    static std::string Key(const std::string& name)
    {
        std::string key;
        Platform::LocaleNameComparison().key(name, key);
        return key;
    }

    // Two names are equal when their keys are.
    static bool Equal(const std::string& left, const std::string& right)
    {
        return test::KeysEqual(Platform::LocaleNameComparison(), left, right);
    }

    static std::vector<std::string> Report(const std::vector<std::string>& names)
    {
        const test::Names list(names);
        return test::Strings(ReportTwins(list.List(), Platform::LocaleNameComparison()));
    }
};

#define USE_LOCALE_OR_SKIP(name) \
    if (!UseLocale(name)) GTEST_SKIP() << "the " << (name) << " locale is not installed or generated"

struct EqualityCase {
    std::string left;
    std::string right;
    bool equal;
};

TEST_F(LocaleNameKey, CLocaleFoldsAsciiLettersOnly)
{
    ASSERT_TRUE(UseLocale("C"));
    const std::vector<EqualityCase> cases{
        {"MixedCase_Name", "mixedcase_name", true},
        {"abc", "abcd", false},
        {"", "", true},
        {"a-1_Z", "A-1_z", true},
        {"\xC3\x9C" "ber", "\xC3\xBC" "ber", false},  // UTF-8 Ü and ü: not letters in this locale
        {"\xFF", "\xFE", false},
    };
    for (const EqualityCase& equality : cases) {
        SCOPED_TRACE(equality.left + " / " + equality.right);
        EXPECT_EQ(Equal(equality.left, equality.right), equality.equal);
    }
}

TEST_F(LocaleNameKey, Utf8LocaleFoldsEveryLetter)
{
    USE_LOCALE_OR_SKIP("C.UTF-8");
    const std::vector<EqualityCase> cases{
        {"\xC3\x9C" "ber", "\xC3\xBC" "ber", true},           // Über / über
        {"\xCE\xA3\xCE\xB9\xCE\xB3\xCE\xBC\xCE\xB1", "\xCF\x83\xCE\xB9\xCE\xB3\xCE\xBC\xCE\xB1", true},  // Σιγμα / σιγμα
        {"\xE2\x84\xAA" "elvin", "kelvin", true},              // the Kelvin sign lowers to an ASCII k
        {"ABC", "abc", true},
        {"\xC3\x9C", "\xC3", false},                            // a cut sequence is a byte of its own
        {"\xFF" "A", "\xFF" "a", true},                         // bytes that do not decode stay as they are
        {"\xFF", "\xFE", false},
        {"\xC3\xBC", "\xFC", false},                            // ü in UTF-8 against the Latin-1 byte for ü
    };
    for (const EqualityCase& equality : cases) {
        SCOPED_TRACE(equality.left + " / " + equality.right);
        EXPECT_EQ(Equal(equality.left, equality.right), equality.equal);
    }
}

TEST_F(LocaleNameKey, TurkishFoldsCapitalIToDotlessI)
{
    USE_LOCALE_OR_SKIP("tr_TR.UTF-8");
    const std::vector<EqualityCase> cases{
        {"INIT", "init", false},
        {"INIT", "\xC4\xB1n\xC4\xB1t", true},  // ınıt
        {"Abc", "abc", true},
    };
    for (const EqualityCase& equality : cases) {
        SCOPED_TRACE(equality.left + " / " + equality.right);
        EXPECT_EQ(Equal(equality.left, equality.right), equality.equal);
    }
    EXPECT_EQ(Report({"INIT", "init32", "Gpio", "gpio32", "LINK", "l\xC4\xB1nk32"}),
              (std::vector<std::string>{"Gpio", "LINK"}));
}

// In GB18030 a digit can be the last byte of a four-byte character: "f" followed by the first
// three bytes of Ú (81 30 89 33), then "32", spells "f", Ú, "2", whose twin in another letter
// case is "f", ú (A8 B2), "2".
TEST_F(LocaleNameKey, Gb18030TwinsWhoseSuffixJoinsTheLastCharacter)
{
    USE_LOCALE_OR_SKIP("zh_CN.GB18030");
    const std::string name = "f\x81\x30\x89";
    EXPECT_TRUE(Equal(name + "32", "f\xA8\xB2" "2"));
    EXPECT_EQ(Report({name, "f\xA8\xB2" "2", "Plain", "plain32"}), (std::vector<std::string>{name, "Plain"}));
}

// Each shortcut of the report is promised only where it gives the locale's own keys. Where a
// locale keeps a promise, the shortcut must agree with the locale's keys; where it does not, one
// name must show why.
TEST_F(LocaleNameKey, PromisesTheShortcutsExactlyWhereTheyHold)
{
    struct PromiseCase {
        const char* locale;
        bool asciiFoldsLikeC;
        bool suffixCarriesOver;
    };
    const std::vector<PromiseCase> cases{
        {"C", true, true},
        {"C.UTF-8", true, true},
        {"de_DE.ISO-8859-1", true, true},
        {"tr_TR.UTF-8", false, true},
        {"zh_CN.GB18030", true, false},
    };
    const std::vector<std::string> names{"", "A", "MixedCase_Name_Of_Some_Length", "@[`{\x7F", "Z9z", "I",
                                         "\xC3\x9C", "\xC3", "\xE2\x84", "f\x81\x30\x89", "\xFF", "3", "a2"};
    for (const PromiseCase& promise : cases) {
        SCOPED_TRACE(promise.locale);
        if (!UseLocale(promise.locale)) {
            std::cout << "[ SKIPPED  ] the " << promise.locale << " locale is not installed or generated\n";
            continue;
        }
        const NameComparison comparison = Platform::LocaleNameComparison();
        EXPECT_EQ(comparison.asciiFoldsLikeC, promise.asciiFoldsLikeC);
        EXPECT_EQ(comparison.suffixCarriesOver, promise.suffixCarriesOver);

        bool asciiShortcutAgrees = true;
        bool suffixCarriedOver = true;
        for (const std::string& name : names) {
            std::string shortcutKey;
            NameComparison shortcut = comparison;
            shortcut.asciiFoldsLikeC = true;
            WriteNameKey(shortcut, name, shortcutKey);
            asciiShortcutAgrees = asciiShortcutAgrees && shortcutKey == Key(name);
            suffixCarriedOver = suffixCarriedOver && Key(name + "32") == Key(name) + "32";
        }
        EXPECT_EQ(asciiShortcutAgrees, promise.asciiFoldsLikeC);
        EXPECT_EQ(suffixCarriedOver, promise.suffixCarriesOver);
    }
}

TEST_F(LocaleNameKey, Utf8TwinsAreReported)
{
    USE_LOCALE_OR_SKIP("C.UTF-8");
    EXPECT_EQ(Report({"\xC3\x9C" "ber", "\xC3\xBC" "ber32", "\xC3", "\xC3" "32", "Kelvin", "\xE2\x84\xAA" "elvin32"}),
              (std::vector<std::string>{"\xC3\x9C" "ber", "\xC3", "Kelvin"}));
}

// Whichever path the report takes (the locale's shortcuts, or plain names proven to fold like
// ASCII), it is the report that the locale's own keys give, in every locale: lists of plain
// names, and lists where one name is a trap for a shortcut.
TEST_F(LocaleNameKey, TheReportIsTheLocaleKeysReport)
{
    const std::vector<std::string> plain{"init", "INIT32", "Gpio_Read", "gpio_read32", "x.y$z@w", "X.Y$Z@W32", "a1", "A132"};
    const std::vector<std::vector<std::string>> traps{
        {"kelvin", "\xE2\x84\xAA" "elvin32", "K", "k32"},              // the Kelvin sign lowers to k in UTF-8
        {"init", "\xC4\xB0nit32", "\xC4\xB1nit", "INIT32"},             // dotted and dotless I
        {"INIT", "init32", "Init", "\xC4\xB1nit32"},                      // Turkish lowers I out of ASCII
        {"f\x81\x30\x89", "f\xA8\xB2" "2", "a\x81" "A", "A\x81" "a32"},  // GB18030: an ASCII byte ends a character
        {"\xC9t\xE9", "\xE9T\xC9" "32", "Ab", "aB32"},                     // Latin-1 letters
        {"read-reg", "READ-REG32", "a\x01" "b", "A\x01" "B32"},           // a hyphen, a control byte
    };
    for (const char* locale : {"C", "C.UTF-8", "tr_TR.UTF-8", "zh_CN.GB18030", "de_DE.ISO-8859-1"}) {
        SCOPED_TRACE(locale);
        if (!UseLocale(locale)) {
            std::cout << "[ SKIPPED  ] the " << locale << " locale is not installed or generated\n";
            continue;
        }
        const NameComparison comparison = Platform::LocaleNameComparison();
        std::vector<std::vector<std::string>> lists = traps;
        lists.push_back(plain);
        for (const std::vector<std::string>& names : lists) {
            SCOPED_TRACE(::testing::PrintToString(names));
            const test::Names list(names);
            EXPECT_EQ(test::Strings(ReportTwins(list.List(), comparison)),
                      test::Strings(test::ReportByKeys(list.List(), comparison)));
        }
    }
}

// Symbol names are plain in every locale, so that GB18030 and Turkish take the fast path as UTF-8
// does; an 'I' is not plain in Turkish, nor a byte past ASCII anywhere.
TEST_F(LocaleNameKey, ProvesSymbolNamesPlainInEveryLocale)
{
    const std::string symbolBytes = "abcdefghjklmnopqrstuvwxyzABCDEFGHJKLMNOPQRSTUVWXYZ0123456789_.$@i";
    const auto bytesOf = [](const std::string& text) {
        ByteSet bytes;
        for (const char byte : text) bytes.set(static_cast<unsigned char>(byte));
        return bytes;
    };
    struct PlainCase {
        const char* locale;
        std::string bytes;
        bool plain;
    };
    const std::vector<PlainCase> cases{
        {"C", symbolBytes + "I", true},
        {"C.UTF-8", symbolBytes + "I", true},
        {"zh_CN.GB18030", symbolBytes + "I", true},
        {"de_DE.ISO-8859-1", symbolBytes + "I", true},
        {"tr_TR.UTF-8", symbolBytes, true},
        {"tr_TR.UTF-8", symbolBytes + "I", false},
        {"C.UTF-8", symbolBytes + "\xC3", false},
    };
    for (const PlainCase& plainCase : cases) {
        SCOPED_TRACE(std::string(plainCase.locale) + " " + plainCase.bytes);
        if (!UseLocale(plainCase.locale)) {
            std::cout << "[ SKIPPED  ] the " << plainCase.locale << " locale is not installed or generated\n";
            continue;
        }
        EXPECT_EQ(FoldsLikeAscii(Platform::LocaleNameComparison(), bytesOf(plainCase.bytes)), plainCase.plain);
    }
}

}  // namespace
