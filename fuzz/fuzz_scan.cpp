// libFuzzer target: each input is a file image, run through the same scan and report as the tool.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "elf_format.h"
#include "errors.h"
#include "name_comparison.h"
#include "platform.h"
#include "symbol_scan.h"
#include "twin_report.h"

namespace {

// The fuzzer runs in the C locale, as the tool does without a locale in its environment.
NameComparison Comparison(bool suffixCarriesOver)
{
    NameComparison comparison = Platform::LocaleNameComparison();
    comparison.suffixCarriesOver = suffixCarriesOver;
    return comparison;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const NameComparison bySuffix = Comparison(true);
    static const NameComparison byFullKeys = Comparison(false);

    // libFuzzer hands over an exactly sized copy, so AddressSanitizer catches any read past its end.
    const ImageView image(data, size);
    try {
        const ELFFormat::FileHeader header = ELFFormat::ReadFileHeader(image);
        const SymbolTableLocation symbols = ScanSections(image, header);
        const NameList names = CollectFunctionNames(image, symbols);
        const NameList report = ReportTwins(names, bySuffix);
        // Both ways of matching must agree on every input; a difference is a finding.
        if (report != ReportTwins(names, byFullKeys)) std::abort();
        // The output sink discards the lines, but every line is measured as the console would.
        std::size_t bytes = 0;
        for (const char* line : report) bytes += std::string_view(line).size() + 2;
        if (bytes < 2 * report.size()) std::abort();
    } catch (const InputError&) {
        // A malformed file: the tool reports it and goes on to the wait.
    }
    return 0;
}
