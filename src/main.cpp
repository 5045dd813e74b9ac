#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "elf_format.h"
#include "errors.h"
#include "hex_text.h"
#include "platform.h"
#include "name_gathering.h"
#include "twin_report.h"

namespace {

constexpr std::string_view UsageLine = "Bad parameters! Use: TwinScan.exe <path_to_elf>";
constexpr std::string_view ProgramName = "twinscan";

// The message with its control bytes written as escapes (a path may hold a line feed), so that
// every message stays one line.
std::string OneLine(std::string_view message)
{
    std::string line;
    line.reserve(message.size());
    for (const char character : message) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte != 0x7F) {
            line.push_back(character);
        } else if (byte == '\n') {
            line.append("\\n");
        } else if (byte == '\r') {
            line.append("\\r");
        } else if (byte == '\t') {
            line.append("\\t");
        } else {
            AppendHexByte(line.append("\\x"), byte, false);
        }
    }
    return line;
}

void WriteMessage(const std::string& message)
{
    Platform::WriteStandardError(std::string(ProgramName) + ": " + OneLine(message) + "\n");
}

// Whether a name holds a byte beyond ASCII, which only a locale of its own compares as it should.
bool AnyNameBeyondAscii(const NameReader& names)
{
    if (const NameDigests* digests = names.Digests()) return !digests->notAscii.empty();
    bool any = false;
    names.VisitAll([&any](std::size_t, std::string_view name) {
        any = any || std::any_of(name.begin(), name.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0x80) != 0; });
    });
    return any;
}

// The run on the one path given: the usage line when it names nothing or a directory, else the
// twin report of the file. A file that cannot be examined, read or is malformed gets one message
// on standard error and no report lines; returns false then.
bool RunOnPath(const std::string& path, const std::string& unsetLocale, Console& console)
{
    try {
        if (Platform::ExaminePath(path) != Platform::PathKind::File) {
            console.WriteLine(UsageLine);
            return true;
        }
        // A stream that starts as neither an ELF file nor an archive is refused before the rest is read.
        const Platform::StreamStartCheck startCheck{ELFFormat::FileHeaderBytes, CheckInputStart};
        const std::unique_ptr<ByteSource> input = Platform::OpenFileSource(path, startCheck);
        // A thin archive's members are files named relative to the archive's folder.
        const MemberFileOpener openMember = [&path](std::string_view memberName) {
            return Platform::OpenMemberFile(path, memberName);
        };
        const NameComparison comparison = Platform::LocaleNameComparison();
        const GatheredNames gathered =
            GatherFunctionNames(*input, &Platform::LargeBlockMemory(), openMember, ReportAsksForBytes(comparison));
        // No lines either way, but "no twins" and "nothing to compare" must not look alike.
        if (!gathered.note.empty()) WriteMessage(path + ": " + gathered.note);
        // In the C locale only ASCII letters fold: said where it changes what compares equal.
        if (!unsetLocale.empty() && AnyNameBeyondAscii(*gathered.names)) {
            WriteMessage(path + ": the locale " + unsetLocale + " is not available here, so names "
                         "were compared in the C locale, where only ASCII letters differ in case");
        }
        const std::unique_ptr<HeldNames> report = ReportTwins(*gathered.names, comparison);
        console.WriteLines(report->List());
    } catch (const InputError& error) {
        WriteMessage(path + ": " + error.Message());
        return false;
    } catch (const std::bad_alloc&) {
        WriteMessage(path + ": not enough memory to scan the file");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string unsetLocale = Platform::PrepareProcess();
    Console console;
    try {
        const std::vector<std::string> arguments = Platform::CommandLineArguments(argc, argv);
        bool succeeded = true;
        if (arguments.size() == 1) {
            succeeded = RunOnPath(arguments.front(), unsetLocale, console);
        } else {
            console.WriteLine(UsageLine);
        }
        Console::WaitForLine();
        console.Flush();
        return succeeded ? 0 : 1;
    } catch (const ConsoleError& error) {
        console.FlushAfterFailure();
        WriteMessage(error.what());
        return 1;
    } catch (const Platform::Interrupted& interrupt) {
        // Nothing is lost to an interrupt: the report, held back until the wait ends, goes out first.
        console.FlushAfterFailure();
        Platform::EndAsInterrupted(interrupt);
    }
}
