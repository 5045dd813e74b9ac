// The POSIX file image: a regular file is mapped, so that only the pages the scan reads are
// brought into memory; anything else that can be read (a pipe, a FIFO, a /proc file that reports
// no size) is read to its end. A file that shrinks under its mapping would raise SIGBUS at the
// first read past its new end; a handler maps a page of zeros there and marks the image, which
// the run checks before it writes any line.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "errors.h"
#include "platform.h"

namespace Platform {

namespace {

// Closes the descriptor on every path out of ReadFileImage.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(fd_); }
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

// A mapped image the SIGBUS handler guards. The handler can reach only what lies in static
// storage, so the guarded ranges live there; a handful covers every image a process holds.
struct GuardedRange {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> shrank{false};
};
std::array<GuardedRange, 8> guardedRanges;
struct sigaction previousBusAction {};
// The page size, read before the handler is installed: sysconf is not safe to call from a handler.
std::uintptr_t guardPageBytes = 0;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t pageBytes = guardPageBytes;
    for (GuardedRange& range : guardedRanges) {
        if (address < range.start.load() || address >= range.end.load()) continue;
        // The file ends before this page now: zeros take its place, and the access is made again.
        void* const page = static_cast<char*>(info->si_addr) - address % pageBytes;
        if (::mmap(page, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            range.shrank.store(true);
            return;
        }
    }
    // Not a read of an image: whatever handled SIGBUS before, or the default action when the
    // access is made again.
    if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
               previousBusAction.sa_handler != nullptr) {
        previousBusAction.sa_handler(signal);
    } else {
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        if (::sigaction(SIGBUS, &defaultAction, nullptr) != 0) std::abort();
    }
}

bool InstallBusHandler()
{
    guardPageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

// A free range for a mapping of `size` bytes at `start`, or none when all are taken.
GuardedRange* Guard(const void* start, std::size_t size)
{
    static const bool installed = InstallBusHandler();
    if (!installed) return nullptr;
    for (GuardedRange& range : guardedRanges) {
        bool expected = false;
        if (!range.taken.compare_exchange_strong(expected, true)) continue;
        range.shrank.store(false);
        // The start before the end: until the end is set, the range is empty to the handler.
        range.start.store(reinterpret_cast<std::uintptr_t>(start));
        range.end.store(reinterpret_cast<std::uintptr_t>(start) + size);
        return &range;
    }
    return nullptr;
}

void Unguard(GuardedRange& range)
{
    range.end.store(0);
    range.start.store(0);
    range.taken.store(false);
}

// The file mapped read-only, or an empty image when it cannot be mapped (the caller reads it).
FileImage MapFile(int fd, std::size_t size)
{
    void* const mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) return {};
    GuardedRange* const range = Guard(mapping, size);
    if (range == nullptr) {
        ::munmap(mapping, size);
        return {};
    }
    FileImage image;
    image.owner = std::shared_ptr<const void>(mapping, [range, size](const void* bytes) {
        Unguard(*range);
        ::munmap(const_cast<void*>(bytes), size);
    });
    image.data = static_cast<const std::uint8_t*>(mapping);
    image.size = size;
    image.stillWhole = [range] { return !range->shrank.load(); };
    return image;
}

// Everything that can be read from `fd` until its end, as `cat` reads it.
FileImage ReadToEnd(int fd)
{
    constexpr std::size_t firstCapacity = std::size_t{64} << 10;
    constexpr std::size_t largestRead = std::size_t{1} << 30;  // read() moves at most about 2 GiB a call
    std::size_t capacity = firstCapacity;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t loaded = 0;
    try {
        buffer.reset(new std::uint8_t[capacity]);
        for (;;) {
            if (loaded == capacity) {
                if (capacity > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
                std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[capacity * 2]);
                std::copy_n(buffer.get(), loaded, larger.get());
                buffer = std::move(larger);
                capacity *= 2;
            }
            const ssize_t got = ::read(fd, buffer.get() + loaded, std::min(capacity - loaded, largestRead));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw InputError("cannot read the file: " + std::string(std::strerror(errno)));
            if (got == 0) break;
            loaded += static_cast<std::size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        throw InputError("not enough memory to read the file (" + std::to_string(loaded) + " bytes read so far)");
    }
    FileImage image;
    image.data = buffer.get();
    image.size = loaded;
    image.owner = std::shared_ptr<const void>(buffer.release(), [](const void* bytes) {
        delete[] static_cast<const std::uint8_t*>(bytes);
    });
    return image;
}

}  // namespace

FileImage ReadFileImage(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InputError("cannot open the file: " + std::string(std::strerror(errno)));
    const FileDescriptor file(fd);

    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        throw InputError("cannot query the file: " + std::string(std::strerror(errno)));
    }
    // A device could be read forever (/dev/zero), or have effects of its own.
    if (S_ISCHR(status.st_mode)) throw InputError("is a character device, not a file");
    if (S_ISBLK(status.st_mode)) throw InputError("is a block device, not a file");
    if (S_ISDIR(status.st_mode)) throw InputError("is a directory, not a file");

    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto fileSize = static_cast<std::uint64_t>(status.st_size);
        if (fileSize > std::numeric_limits<std::size_t>::max()) {
            throw InputError("the file is too large to map (" + std::to_string(fileSize) + " bytes)");
        }
        FileImage image = MapFile(file.Get(), static_cast<std::size_t>(fileSize));
        if (image.data != nullptr) return image;
    }
    // A pipe or FIFO, a file that reports no size (/proc), or one that cannot be mapped.
    return ReadToEnd(file.Get());
}

}  // namespace Platform
