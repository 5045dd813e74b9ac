#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <memory_resource>
#include <new>
#include <system_error>

#include "errors.h"
#include "platform.h"

namespace Platform {

namespace {

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// Folds names the way the current locale does: each character decoded by the locale's
// multibyte rules and lowered with towlower; bytes that do not decode are kept as they are.
// The key encodes a folded ASCII character as itself, any other character as 0xF8 and four
// big-endian bytes, and an undecodable byte as 0xF9 and the byte, so no two encodings collide.
class LocaleFolding {
public:
    LocaleFolding()
    {
        // Most names are ASCII; a table lets them skip the multibyte decoding, as long as the
        // locale keeps ASCII within ASCII (a Turkish locale lowers 'I' to a dotless i, so it
        // takes the full path).
        for (unsigned byte = 0; byte < asciiFold_.size(); ++byte) {
            const wint_t decoded = std::btowc(static_cast<int>(byte));
            const wint_t lowered = decoded == WEOF ? WEOF : std::towlower(decoded);
            if (decoded != byte || lowered == WEOF || lowered >= asciiFold_.size()) asciiFastPath_ = false;
            asciiFold_[byte] = static_cast<char>(lowered);
        }
    }

    void operator()(std::string_view name, std::string& key) const
    {
        key.resize(name.size());
        if (asciiFastPath_) {
            std::size_t index = 0;
            for (; index < name.size(); ++index) {
                const auto byte = static_cast<unsigned char>(name[index]);
                if (byte >= asciiFold_.size()) break;
                key[index] = asciiFold_[byte];
            }
            if (index == name.size()) return;
        }
        FoldMultibyte(name, key);
    }

    // True when appending "32" to a name appends "32" to its key, and a key ends in "32" only when
    // its name does. That holds where keys are made character by character and a digit is always
    // a character of its own: UTF-8, whose multibyte sequences hold no ASCII bytes, and single-byte
    // code sets in which only "3" and "2" fold to those digits. Elsewhere (GB18030, for one) a
    // digit can end a multibyte character, so "32" can join the last character of a name.
    [[nodiscard]] static bool SuffixCarriesOver()
    {
        if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) return true;
        if (MB_CUR_MAX != 1) return false;
        std::string key;
        for (unsigned byte = 1; byte < 256; ++byte) {
            const char character = static_cast<char>(byte);
            FoldMultibyte(std::string_view(&character, 1), key);
            const bool isDigitOfSuffix = byte == '3' || byte == '2';
            const bool foldsToDigitOfSuffix = key == "3" || key == "2";
            if (foldsToDigitOfSuffix != isDigitOfSuffix || (isDigitOfSuffix && key[0] != character)) return false;
        }
        return true;
    }

    // True when the locale lowers A-Z to a-z and keeps every other ASCII byte as it is.
    [[nodiscard]] bool FoldsAsciiLikeC() const
    {
        if (!asciiFastPath_) return false;
        for (unsigned byte = 0; byte < asciiFold_.size(); ++byte) {
            if (asciiFold_[byte] != AsciiLower(static_cast<char>(byte))) return false;
        }
        return true;
    }

private:
    static void FoldMultibyte(std::string_view name, std::string& key)
    {
        key.clear();
        std::mbstate_t state{};
        std::size_t index = 0;
        while (index < name.size()) {
            wchar_t decoded = 0;
            const std::size_t length = std::mbrtowc(&decoded, name.data() + index, name.size() - index, &state);
            if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) || length == 0) {
                key.push_back(static_cast<char>(0xF9));
                key.push_back(name[index]);
                state = std::mbstate_t{};
                ++index;
                continue;
            }
            const auto lowered = static_cast<std::uint32_t>(std::towlower(static_cast<wint_t>(decoded)));
            if (lowered < 0x80) {
                key.push_back(static_cast<char>(lowered));
            } else {
                key.push_back(static_cast<char>(0xF8));
                for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(lowered >> shift));
            }
            index += length;
        }
    }

    std::array<char, 128> asciiFold_{};
    bool asciiFastPath_ = true;
};

// A standard stream that the parent left non-blocking (O_NONBLOCK, shared with it) answers
// EAGAIN where a blocking one would wait; the tool waits all the same.
bool IsWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

void WaitUntilReady(int fd, short events) noexcept
{
    pollfd stream{fd, events, 0};
    while (::poll(&stream, 1, -1) < 0 && errno == EINTR) {
    }
}

constexpr std::size_t HugePageBytes = std::size_t{2} << 20;
// Blocks of this size or more take whole huge pages: a block of 1.9 MB in small pages costs about
// fifty times what a huge page does to bring in, and the part of a huge page left over is at most
// as large as the block.
constexpr std::size_t HugeBlockBytes = HugePageBytes / 2;
// How much freed memory the heap keeps at its top rather than giving it back to the system.
constexpr std::size_t RetainedHeapBytes = std::size_t{64} << 20;

// Fresh memory pages are costly to bring in one by one (on a virtual machine a 4 KiB page costs 5
// to 20 us the first time it is written, its share of a huge page a fraction of a microsecond), so
// a large block goes into huge pages where the system offers them, and a smaller one comes from the
// heap, which hands out again the pages earlier blocks of the run freed.
class LargeBlockResource : public std::pmr::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (bytes < HugeBlockBytes || alignment > HugePageBytes) {
            return std::pmr::new_delete_resource()->allocate(bytes, alignment);
        }
        // Map a huge page more than needed, then give back the ends, so the block starts on a
        // huge page boundary and is released by its start and size alone. The block is whole huge
        // pages: a last part of one would be served in small pages, each many times slower to
        // fault in.
        const std::size_t blockBytes = RoundUp(bytes, HugePageBytes);
        const std::size_t mappedBytes = blockBytes + HugePageBytes;
        void* region = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) throw std::bad_alloc();
        auto* const regionStart = static_cast<std::uint8_t*>(region);
        const std::size_t head = RoundUp(reinterpret_cast<std::uintptr_t>(region), HugePageBytes) -
                                 reinterpret_cast<std::uintptr_t>(region);
        auto* const block = regionStart + head;
        if (head != 0) ::munmap(regionStart, head);
        if (mappedBytes - head - blockBytes != 0) ::munmap(block + blockBytes, mappedBytes - head - blockBytes);
        ::madvise(block, blockBytes, MADV_HUGEPAGE);
        return block;
    }

    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override
    {
        if (bytes < HugeBlockBytes || alignment > HugePageBytes) {
            std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
            return;
        }
        ::munmap(block, RoundUp(bytes, HugePageBytes));
    }

    [[nodiscard]] bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }

    static std::size_t RoundUp(std::size_t value, std::size_t multiple)
    {
        return (value + multiple - 1) / multiple * multiple;
    }
};

}  // namespace

std::string PrepareProcess()
{
    // Either may fail and leave the default in place: SIGPIPE ending the process, or the C locale,
    // which the caller is told of.
    (void)std::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
    // Blocks smaller than LargeBlockResource puts in huge pages come from the heap, and what one
    // phase of the run frees the next takes again: a fresh page costs many times more than one
    // written before.
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(HugeBlockBytes));
    (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(RetainedHeapBytes));
#endif
    // Only the character type matters to name comparison, so it is taken alone, by the usual
    // precedence of LC_ALL, LC_CTYPE and LANG: setting every category at once would fall back to
    // "C" altogether when any one of them names a locale the system lacks.
    if (std::setlocale(LC_CTYPE, "") != nullptr) return {};
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* const value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return std::string(value) + " (" + variable + ")";
    }
    return {};
}

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        if (argv[index][0] != '\0') arguments.emplace_back(argv[index]);
    }
    return arguments;
}

OutputKind StandardOutputKind()
{
    if (::fcntl(STDOUT_FILENO, F_GETFL) == -1) return OutputKind::Unusable;
    return ::isatty(STDOUT_FILENO) != 0 ? OutputKind::Console : OutputKind::FileOrPipe;
}

void WriteStandardOutput(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && IsWouldBlock(errno)) {
            WaitUntilReady(STDOUT_FILENO, POLLOUT);
            continue;
        }
        if (written < 0) throw ConsoleError("cannot write to standard output: " + ErrorText(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The signals that end a run from outside: Ctrl+C, kill's default, a terminal that closes.
sigset_t InterruptSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    return signals;
}

std::size_t ReadStandardInput(std::span<char> buffer)
{
    // Held back from the first read of the wait to the end of the process, and taken from a
    // descriptor of their own beside standard input, so that the report is written out first.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) throw ConsoleError("cannot read standard input: " + ErrorText(errno));
    const sigset_t interrupts = InterruptSignals();
    (void)::pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    const int signals = ::signalfd(-1, &interrupts, SFD_CLOEXEC);
    if (signals < 0) throw ConsoleError("cannot wait for standard input: " + ErrorText(errno));
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{signals};
    for (;;) {
        std::array<pollfd, 2> streams{{{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}}};
        if (::poll(streams.data(), streams.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw ConsoleError("cannot wait for standard input: " + ErrorText(errno));
        }
        if ((streams[1].revents & POLLIN) != 0) {
            signalfd_siginfo received{};
            if (::read(signals, &received, sizeof received) == sizeof received) {
                throw Interrupted{static_cast<int>(received.ssi_signo)};
            }
        }
        if (streams[0].revents == 0) continue;
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR || IsWouldBlock(errno)) continue;
        throw ConsoleError("cannot read standard input: " + ErrorText(errno));
    }
}

void EndAsInterrupted(const Interrupted& interrupt)
{
    (void)std::signal(interrupt.signal, SIG_DFL);
    const sigset_t interrupts = InterruptSignals();
    (void)::pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
    // Delivered before kill returns, now that it is unblocked; the exit only if it is not.
    (void)::kill(::getpid(), interrupt.signal);
    ::_exit(128 + interrupt.signal);
}

bool StandardInputIsRegularFile()
{
    struct stat status {};
    return ::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
}

void GiveBackStandardInput(std::size_t bytes)
{
    if (bytes == 0) return;
    if (::lseek(STDIN_FILENO, -static_cast<off_t>(bytes), SEEK_CUR) < 0) {
        throw ConsoleError("cannot put standard input back past the line read: " + ErrorText(errno));
    }
}

void WriteStandardError(std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && IsWouldBlock(errno)) {
            WaitUntilReady(STDERR_FILENO, POLLOUT);
            continue;
        }
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::uint32_t SystemEntropy()
{
    // One call to the kernel: std::random_device asks the processor, which a virtual machine may
    // trap at some ten microseconds a draw.
    std::uint32_t bits = 0;
    if (::getentropy(&bits, sizeof bits) != 0) throw std::system_error(errno, std::generic_category(), "getentropy");
    return bits;
}

std::pmr::memory_resource& LargeBlockMemory()
{
    static LargeBlockResource resource;
    return resource;
}

NameComparison LocaleNameComparison()
{
    const LocaleFolding folding;
    NameComparison comparison;
    comparison.key = folding;
    comparison.asciiFoldsLikeC = folding.FoldsAsciiLikeC();
    comparison.suffixCarriesOver = LocaleFolding::SuffixCarriesOver();
    return comparison;
}

}  // namespace Platform
