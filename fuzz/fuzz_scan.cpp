// libFuzzer target: each input is a file image, run through the same scan and report as the tool.
// The locale comes from the environment (LC_ALL, LC_CTYPE, LANG), as in the tool, so that
// scripts/fuzz.sh can run it in locales whose folding differs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "elf_format.h"
#include "errors.h"
#include "name_key.h"
#include "platform.h"
#include "symbol_scan.h"
#include "twin_report.h"

namespace {

// The locale's key function alone, with no shortcut: the reference for the tool's comparison.
NameComparison WithoutShortcuts(NameComparison comparison)
{
    comparison.asciiFoldsLikeC = false;
    comparison.suffixCarriesOver = false;
    return comparison;
}

// The report by its definition, every name against every other, for lists small enough.
NameList ReportByDefinition(const NameList& names, const NameComparison& comparison)
{
    std::vector<std::string> keys(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) comparison.key(names[index], keys[index]);
    NameList report(names.base());
    std::string twinKey;
    for (const std::string_view name : names) {
        comparison.key(std::string(name) + "32", twinKey);
        if (std::find(keys.begin(), keys.end(), twinKey) != keys.end()) report.push_back(name);
    }
    return report;
}

constexpr std::size_t LargestListCheckedByDefinition = 200;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    Platform::PrepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const NameComparison tool = Platform::LocaleNameComparison();
    static const NameComparison reference = WithoutShortcuts(tool);

    // libFuzzer hands over an exactly sized copy, so AddressSanitizer catches any read past its end.
    const ImageView image(data, size);
    try {
        const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(image);
        const SymbolTableLocation symbols = ScanSections(image, header);
        const NameList names = CollectFunctionNames(image, symbols);
        const NameList report = ReportTwins(names, tool);
        // The shortcuts the locale allows must not change the report; a difference is a finding.
        if (report != ReportTwins(names, reference)) std::abort();
        if (names.size() <= LargestListCheckedByDefinition && report != ReportByDefinition(names, reference)) {
            std::abort();
        }
    } catch (const InputError&) {
        // A malformed file: the tool reports it and goes on to the wait.
    }
    return 0;
}
