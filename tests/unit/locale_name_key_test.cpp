#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform.h"
#include "test_comparisons.h"
#include "twin_report.h"

namespace {

class LocaleNameKey : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static bool UseLocale(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

    // Two names are equal when their keys are.
    static bool Equal(const std::string& left, const std::string& right)
    {
        return test::KeysEqual(Platform::LocaleNameComparison(), left, right);
    }
};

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
    if (!UseLocale("C.UTF-8")) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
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

// The report's shortcuts are taken only where they give the locale's own keys.
TEST_F(LocaleNameKey, TakesTheAsciiShortcutOnlyWhereItHolds)
{
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (!UseLocale(locale)) continue;
        const NameComparison comparison = Platform::LocaleNameComparison();
        EXPECT_TRUE(comparison.asciiFoldsLikeC) << locale;
        EXPECT_TRUE(comparison.suffixCarriesOver) << locale;
        for (const std::string name : {"", "A", "MixedCase_Name_Of_Some_Length", "@[`{\x7F", "Z9z"}) {
            std::string shortcutKey;
            std::string localeKey;
            WriteNameKey(comparison, name, shortcutKey);
            comparison.key(name, localeKey);
            EXPECT_EQ(shortcutKey, localeKey) << locale << " " << name;
        }
    }
}

TEST_F(LocaleNameKey, Utf8TwinsAreReported)
{
    if (!UseLocale("C.UTF-8")) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
    const std::vector<std::string> names{"\xC3\x9C" "ber", "\xC3\xBC" "ber32", "\xC3", "\xC3" "32", "Kelvin",
                                         "\xE2\x84\xAA" "elvin32"};
    NameList views;
    for (const std::string& name : names) views.push_back(name.c_str());
    const NameList report = ReportTwins(views, Platform::LocaleNameComparison());
    EXPECT_EQ(std::vector<std::string>(report.begin(), report.end()),
              (std::vector<std::string>{"\xC3\x9C" "ber", "\xC3", "Kelvin"}));
}

}  // namespace
