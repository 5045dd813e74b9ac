#include "twin_report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform.h"

namespace {

using Names = std::vector<std::string>;

Names Report(const Names& names)
{
    std::setlocale(LC_ALL, "C");
    const NameList views(names.begin(), names.end());
    const NameList report = ReportTwins(views, Platform::LocaleNameKey());
    return {report.begin(), report.end()};
}

struct TwinCase {
    Names names;
    Names report;
};

TEST(TwinReport, ReportsEachNameWhoseTwinIsGathered)
{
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
    };
    for (const TwinCase& twinCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(twinCase.names));
        EXPECT_EQ(Report(twinCase.names), twinCase.report);
    }
}

}  // namespace
