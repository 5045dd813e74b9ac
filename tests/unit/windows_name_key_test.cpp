#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "plain_names.h"
#include "platform.h"
#include "test_comparisons.h"
#include "test_names.h"
#include "twin_report.h"

namespace {

bool CompareStringEqual(const std::string& left, const std::string& right)
{
    return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, left.data(), static_cast<int>(left.size()),
                            right.data(), static_cast<int>(right.size())) == CSTR_EQUAL;
}

bool KeysEqual(const std::string& left, const std::string& right)
{
    return test::KeysEqual(Platform::LocaleNameComparison(), left, right);
}

// Every pair of these names: the keys must be equal exactly when CompareStringA says equal.
TEST(WindowsNameKey, AgreesWithCompareStringOnEveryPair)
{
    const std::vector<std::string> names{
        "", "a", "A", "ab", "AB", "aB", "abc", "read_sensor", "READ_SENSOR", "Read_Sensor32", "read_sensor32",
        "readsensor", "read-sensor", "read sensor", "x3", "x32", "X32", "x3232",
        "\xC9t\xE9", "\xE9t\xE9", "\xC9T\xC9",  // É and é in the ANSI code page
        "\xDC" "ber", "\xFC" "ber", "uber",       // Ü, ü
        "stra\xDF" "e", "strasse",                  // ß
        "a\x01" "b", "ab\x7F", "\x80", "\xFF",
    };
    for (const std::string& left : names) {
        for (const std::string& right : names) {
            SCOPED_TRACE("\"" + left + "\" / \"" + right + "\"");
            EXPECT_EQ(KeysEqual(left, right), CompareStringEqual(left, right));
        }
    }
    EXPECT_TRUE(KeysEqual("read_sensor", "READ_SENSOR"));
    EXPECT_FALSE(KeysEqual("x3", "x32"));
}

TEST(WindowsNameKey, TwinsAreReportedThroughSortKeys)
{
    if (::GetACP() != 1252) GTEST_SKIP() << "the names are spelt in code page 1252";
    const std::vector<std::string> names{"foo", "FOO32", "bar", "bar3", "\xE9t\xE9", "\xC9T\xC9" "32", ""};
    const test::Names list(names);
    EXPECT_EQ(test::Strings(ReportTwins(list.List(), Platform::LocaleNameComparison())),
              (std::vector<std::string>{"foo", "\xE9t\xE9"}));
}

// Names of symbols are plain in every code page: the report compares them by ASCII folding. Where
// a name is not plain, or a shortcut could be wrong, the report is still the sort keys' report.
TEST(WindowsNameKey, PlainNamesFoldLikeAsciiAndEveryReportIsTheSortKeysReport)
{
    std::cout << "[          ] ANSI code page " << ::GetACP() << "\n";
    const NameComparison comparison = Platform::LocaleNameComparison();
    ByteSet symbolBytes;
    for (const char byte : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.$@")) {
        symbolBytes.set(static_cast<unsigned char>(byte));
    }
    EXPECT_TRUE(FoldsLikeAscii(comparison, symbolBytes));

    const std::vector<std::vector<std::string>> lists{
        {"init", "INIT32", "Gpio_Read", "gpio_read32", "x.y$z@w", "X.Y$Z@W32"},  // plain
        {"\xE6" "bc", "aebc32", "AEBC", "\xC6" "BC32"},           // 1252: ae and its ligature
        {"\xDD" "nit", "init32", "\xFD" "nit", "INIT32"},         // 1254: dotted and dotless I
        {"x\x83\x41", "X\x83\x61" "32", "\x82\x60", "\x82\x81" "32"},  // 932: second bytes below 0x80
        {"read-reg", "READREG32", "readreg", "READ-REG32"},        // a hyphen in word sort
        {"a\x01" "b", "AB32", "ab", "A\x01" "B32"},               // a control byte
        {"\xC9t\xE9", "\xE9T\xC9" "32"},                          // Latin letters of the code page
    };
    for (const std::vector<std::string>& names : lists) {
        SCOPED_TRACE(::testing::PrintToString(names));
        const test::Names list(names);
        EXPECT_EQ(test::Strings(ReportTwins(list.List(), comparison)),
                  test::Strings(test::ReportByKeys(list.List(), comparison)));
    }
}

}  // namespace
