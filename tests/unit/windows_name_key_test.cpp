#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    const std::vector<std::string> names{"foo", "FOO32", "bar", "bar3", "\xE9t\xE9", "\xC9T\xC9" "32", ""};
    const test::Names list(names);
    EXPECT_EQ(test::Strings(ReportTwins(list.List(), Platform::LocaleNameComparison())),
              (std::vector<std::string>{"foo", "\xE9t\xE9"}));
}

}  // namespace
