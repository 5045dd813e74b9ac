/*
 * Feeds lists of names to ReportTwins and checks which come back: those whose text followed by
 * "32" is also in the list, letter case aside. Both test bodies run once for each Strategy, which
 * Report turns into a change to the comparison before the call. The expected names are the same
 * under every strategy, so a shortcut that alters the result fails under that strategy's name.
 */
#include "twin_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_comparisons.h"
#include "test_names.h"

namespace {

using Names = std::vector<std::string>;

// The report must not depend on which shortcuts the comparison allows, so every case runs with
// the locale's comparison as it is, without the ASCII shortcut, and with keys of every name.
enum class Strategy { AsItIs, WithoutAsciiShortcut, WithFullKeys };

Names Report(const Names& names, Strategy strategy)
{
    NameComparison comparison = test::AsciiComparison();
    if (strategy == Strategy::WithoutAsciiShortcut) comparison.asciiFoldsLikeC = false;
    if (strategy == Strategy::WithFullKeys) comparison.suffixCarriesOver = false;
    const test::Names list(names);
    // The names are copied into strings while `list`, which owns their text, is still alive.
    return test::Strings(ReportTwins(list.List(), comparison));
}

struct TwinCase {
    Names names;
    // In list order with repeats kept: "foo", "foo", "foo32" gives "foo" twice.
    Names report;
};

class TwinReport : public ::testing::TestWithParam<Strategy> {};

TEST_P(TwinReport, ReportsEachNameWhoseTwinIsGathered)
{
    // A twin can have a twin: "foo32" is reported because of "foo3232", which is not, as
    // "foo323232" is absent. '@' and '`', like '[' and '{', differ by 0x20 just as 'A' and 'a' do,
    // so folding without a range check would match them.
    const std::vector<TwinCase> cases{
        {{"foo", "bar", "foo32"}, {"foo"}},
        {{"FOO", "foo32"}, {"FOO"}},
        {{"foo", "Foo32"}, {"foo"}},
        {{"foo32", "foo3232", "foo"}, {"foo32", "foo"}},
        {{"foo", "foo", "foo32"}, {"foo", "foo"}},
        {{"foo32"}, {}},
        {{}, {}},
        {{"foo", "foo3"}, {}},
        {{"foo", "foo_32", "foo64", "foo 32"}, {}},
        {{"", "32"}, {""}},
        {{"32", "3232"}, {"32"}},
        {{"fOo32", "FoO"}, {"FoO"}},
        {{"foo", "foo32x"}, {}},
        {{"readReg", "ReadReg32", "readreg"}, {"readReg", "readreg"}},
        {{"a_name_longer_than_16", "A_NAME_LONGER_THAN_1632"}, {"a_name_longer_than_16"}},
        {{"@[`{", "@[`{32"}, {"@[`{"}},  // the neighbours of the letters are not letters
        {{"@", "`32", "[", "{32"}, {}},
        {{"x\xC9", "X\xC9" "32", "y\xC9", "Y\xE9" "32"}, {"x\xC9"}},  // bytes past ASCII are not letters here
    };
    for (const TwinCase& twinCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(twinCase.names));
        EXPECT_EQ(Report(twinCase.names, GetParam()), twinCase.report);
    }
}

TEST_P(TwinReport, FindsTheFewTwinsAmongManyNames)
{
    Names names;
    Names expected;
    for (int index = 0; index < 5000; ++index) {
        const std::string name = "function_" + std::to_string(index) + "_of_many";
        names.push_back(name);
        // Indexes 0, 97, up to 4947 get a twin: 52 of the 5000.
        if (index % 97 == 0) {
            names.push_back("FUNCTION_" + std::to_string(index) + "_OF_MANY32");
            expected.push_back(name);
        }
    }
    EXPECT_EQ(Report(names, GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(Strategies, TwinReport,
                         ::testing::Values(Strategy::AsItIs, Strategy::WithoutAsciiShortcut, Strategy::WithFullKeys),
                         [](const ::testing::TestParamInfo<Strategy>& info) {
                             // GoogleTest needs these names to be unique and free of spaces and
                             // punctuation.
                             switch (info.param) {
                             case Strategy::AsItIs: return "AsItIs";
                             case Strategy::WithoutAsciiShortcut: return "WithoutAsciiShortcut";
                             case Strategy::WithFullKeys: return "WithFullKeys";
                             }
                             return "Unknown";
                         });

}  // namespace
