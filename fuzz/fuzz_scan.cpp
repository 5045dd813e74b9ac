// libFuzzer target: each input is a file image (an ELF file or an archive), run through the same
// scan and report as the tool.
// The locale comes from the environment (LC_ALL, LC_CTYPE, LANG), as in the tool, so that
// scripts/fuzz.sh can run it in locales whose folding differs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "elf_format.h"
#include "errors.h"
#include "name_key.h"
#include "platform.h"
#include "elf_sections.h"
#include "input_kind.h"
#include "name_gathering.h"
#include "streamed_names.h"
#include "symbol_scan.h"
#include "test_comparisons.h"
#include "test_names.h"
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

// A source that hands out each range as a copy in an exactly sized block of its own, so that
// AddressSanitizer catches a read past any range the scan was given, and stops the run at a read
// outside the input.
class CopyingSource final : public ByteSource {
public:
    explicit CopyingSource(ByteView input) : input_(input) {}
    [[nodiscard]] std::uint64_t Size() const override { return input_.size(); }

    std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override
    {
        if (!ELFFormat::FitsIn(input_, offset, into.size())) std::abort();
        std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return into.size();
    }

private:
    ByteView input_;
};

// A thin archive's headers are walked; its members' files are not the fuzzer's to open.
std::unique_ptr<ByteSource> RefuseMemberFile(std::string_view memberName)
{
    throw InputError("the member file " + std::string(memberName) + " is not opened here");
}

// The names the scan gathers from an ELF file or an archive, or the message it refuses it with.
std::vector<std::string> ScanOutcome(const ByteSource& input)
{
    try {
        const GatheredNames gathered = GatherFunctionNames(input, std::pmr::get_default_resource(), RefuseMemberFile);
        return test::Strings(*gathered.names);
    } catch (const InputError& error) {
        return {"refused: " + error.Message()};
    }
}

// The scan must find the same whether each range is read as a copy of its own, as from a regular
// file, or handed out as a view of bytes already held, as from a stream or a small archive member.
void CheckSourcesAgree(ByteView whole)
{
    const CopyingSource copied(whole);
    const HeldSource held(OwnedBytes(nullptr, whole));
    if (ScanOutcome(copied) != ScanOutcome(held)) std::abort();
}

// An ELF file's names as the scan finds them through windows of `windowBytes`, and the report over
// them, or the message it refuses the file with.
struct WindowedOutcome {
    std::vector<std::string> names;
    std::vector<std::string> report;
    bool operator==(const WindowedOutcome&) const = default;
};

WindowedOutcome ScanThroughWindows(const ByteSource& input, std::uint64_t windowBytes, const NameComparison& comparison)
{
    try {
        const OwnedBytes start = ReadStart(input, ELFFormat::FileHeaderBytes);
        const ElfSections sections(input, ELFFormat::ReadFileHeader(start.View()), "the file",
                                   std::pmr::get_default_resource());
        const SymbolTableLocation symbols = ScanSections(sections);
        NameBytesBound bound(input.Size());
        // Windows of a few bytes take the table through them; one of 4 GiB holds it whole.
        const StreamedNames::Options options{.fingerprintHash = FastHash(1),
                                             .noteBytes = ReportAsksForBytes(comparison),
                                             .windowBytes = windowBytes,
                                             .holdTableBytes = windowBytes >= std::uint64_t{1} << 32 ? windowBytes : 0};
        const StreamedNames names(sections, symbols, std::pmr::get_default_resource(), bound, options);
        return {test::Strings(names), test::Strings(ReportTwins(names, comparison)->List())};
    } catch (const InputError& error) {
        return {{"refused: " + error.Message()}, {}};
    }
}

// Windows of a few bytes make names cross them, long names be read apart and names be read again
// for the report: all of which must find what one window holding the whole table finds.
void CheckWindowsAgree(ByteView whole, const NameComparison& comparison)
{
    const CopyingSource copied(whole);
    if (IdentifyInput(whole.first(std::min<std::size_t>(whole.size(), ELFFormat::FileHeaderBytes))) != InputKind::Elf) {
        return;
    }
    if (ScanThroughWindows(copied, 16, comparison) != ScanThroughWindows(copied, std::uint64_t{1} << 32, comparison)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    (void)Platform::PrepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const NameComparison tool = Platform::LocaleNameComparison();

    // libFuzzer hands over an exactly sized copy, so AddressSanitizer catches any read past its end.
    const ByteView input(data, size);
    CheckSourcesAgree(input);
    CheckWindowsAgree(input, tool);
    try {
        const CopyingSource file(input);
        const GatheredNames gathered =
            GatherFunctionNames(file, std::pmr::get_default_resource(), RefuseMemberFile, ReportAsksForBytes(tool));
        const test::Names held(test::Strings(*gathered.names));
        const NameList& names = held.List();
        const std::unique_ptr<HeldNames> lines = ReportTwins(*gathered.names, tool);
        const NameList& report = lines->List();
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
