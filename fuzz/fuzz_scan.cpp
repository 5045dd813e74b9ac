// libFuzzer target: each input is a file image (an ELF file or an archive), run through the same
// scan and report as the tool.
// The locale comes from the environment (LC_ALL, LC_CTYPE, LANG), as in the tool, so that
// scripts/fuzz.sh can run it in locales whose folding differs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "elf_format.h"
#include "errors.h"
#include "name_key.h"
#include "platform.h"
#include "name_gathering.h"
#include "test_comparisons.h"
#include "twin_report.h"

namespace {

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

// The names the scan gathers from an ELF file or an archive, or the message it refuses it with.
std::vector<std::string> ScanOutcome(const FileImage& image)
{
    try {
        const GatheredNames gathered = GatherFunctionNames(image, std::pmr::get_default_resource());
        return {gathered.names.begin(), gathered.names.end()};
    } catch (const InputError& error) {
        return {"refused: " + std::string(error.what())};
    }
}

// The scan must read only what it loaded and has not given back, as the tool loads a regular
// file: run over a copy that holds the input's bytes only where the scan loaded them, a poison
// value elsewhere and wherever it gave memory back, it must find what it finds in the whole input.
void CheckLoadedRangesSuffice(ImageView whole)
{
    constexpr std::uint8_t Poison = 0xA5;
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[whole.size()]);
    std::fill_n(copy.get(), whole.size(), Poison);
    FileImage loaded;
    loaded.data = copy.get();
    loaded.size = whole.size();
    loaded.load = [&](std::uint64_t offset, std::uint64_t length) {
        if (!ELFFormat::FitsInImage(whole, offset, length)) std::abort();
        std::copy_n(whole.begin() + static_cast<std::ptrdiff_t>(offset), length, copy.get() + offset);
    };
    loaded.giveBack = [&](std::uint64_t offset, std::uint64_t length) {
        if (!ELFFormat::FitsInImage(whole, offset, length)) std::abort();
        std::fill_n(copy.get() + offset, length, Poison);
    };
    FileImage held;
    held.data = whole.data();
    held.size = whole.size();
    if (ScanOutcome(loaded) != ScanOutcome(held)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    Platform::PrepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const NameComparison tool = Platform::LocaleNameComparison();

    // libFuzzer hands over an exactly sized copy, so AddressSanitizer catches any read past its end.
    const ImageView image(data, size);
    CheckLoadedRangesSuffice(image);
    try {
        FileImage held;
        held.data = data;
        held.size = size;
        const GatheredNames gathered = GatherFunctionNames(held, std::pmr::get_default_resource());
        const NameList& names = gathered.names;
        const NameList report = ReportTwins(names, tool, gathered.digests ? &*gathered.digests : nullptr);
        // The shortcuts the locale allows must not change the report; a difference is a finding.
        if (report != test::ReportByKeys(names, tool)) std::abort();
        if (names.size() <= LargestListCheckedByDefinition && report != ReportByDefinition(names, tool)) {
            std::abort();
        }
    } catch (const InputError&) {
        // A malformed file: the tool reports it and goes on to the wait.
    }
    return 0;
}
