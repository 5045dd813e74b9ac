// The POSIX file image. A regular file is read with pread, range by range, into address space
// reserved for the whole file: only the ranges the scan asks for are read, and those bytes are the
// program's own, which nothing done to the file afterwards can change or take away. Anything else
// that can be read (a pipe, a FIFO, a /proc file that reports no size) is read to its end, within
// a bound. Devices and sockets are refused from their file-system record, never opened.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "errors.h"
#include "platform.h"

namespace Platform {

namespace {

constexpr std::uint64_t PageBytes = std::uint64_t{4} << 10;
constexpr std::uint64_t HugePageBytes = std::uint64_t{2} << 20;
// read() and pread() move at most about 2 GiB a call.
constexpr std::uint64_t LargestRead = std::uint64_t{1} << 30;
#ifndef MADV_COLLAPSE
constexpr int MADV_COLLAPSE = 25;  // Linux 6.1; older C libraries lack the name, older kernels refuse it
#endif

std::string ErrorText(int error)
{
    return std::strerror(error);
}

constexpr std::uint64_t RoundDown(std::uint64_t value, std::uint64_t multiple)
{
    return value / multiple * multiple;
}

constexpr std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple)
{
    return RoundDown(value + multiple - 1, multiple);
}

// What a file-system record says that refuses the path: devices could be read forever
// (/dev/zero) or act when opened (a terminal, a serial line), and a socket holds no file.
const char* RefusalFor(mode_t mode)
{
    if (S_ISCHR(mode)) return "is a character device, not a file";
    if (S_ISBLK(mode)) return "is a block device, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    return nullptr;
}

// Address space for an image, reserved without memory behind it; ranges get memory as they are
// committed, and the rest costs nothing. It starts on a huge page boundary, so that a large range
// (a symbol table, a string table) can take huge pages, which fault in far faster.
class Reservation {
public:
    explicit Reservation(std::uint64_t bytes)
    {
        if (bytes > std::numeric_limits<std::size_t>::max() - HugePageBytes) throw std::bad_alloc();
        // Whole huge pages past the start, so that a range can be given memory in whole huge pages.
        mappedBytes_ = static_cast<std::size_t>(RoundUp(bytes, HugePageBytes) + HugePageBytes);
        void* const region = ::mmap(nullptr, mappedBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) throw std::bad_alloc();
        region_ = static_cast<std::uint8_t*>(region);
        const auto address = reinterpret_cast<std::uintptr_t>(region_);
        start_ = region_ + (RoundUp(address, HugePageBytes) - address);
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { ::munmap(region_, mappedBytes_); }

    [[nodiscard]] std::uint8_t* Start() const { return start_; }

    // Gives the pages of [offset, offset + length) memory that reads as zeros until written. Each
    // huge page's worth that the range covers at least half of takes a whole huge page: a fresh
    // 4 KiB page costs far more to fault in and write first than its share of a huge page (tens
    // of times more on virtual machines), and the rounding then costs at most as much again.
    void Commit(std::uint64_t offset, std::uint64_t length) const
    {
        const std::uint64_t end = offset + length;
        const std::uint64_t half = HugePageBytes / 2;
        std::uint64_t hugeStart = RoundDown(offset, HugePageBytes);
        if (hugeStart + HugePageBytes - offset < half) hugeStart += HugePageBytes;
        std::uint64_t hugeEnd = RoundUp(end, HugePageBytes);
        if (end - (hugeEnd - HugePageBytes) < half) hugeEnd -= HugePageBytes;
        if (length < half || hugeStart >= hugeEnd) hugeStart = hugeEnd = offset;

        const std::uint64_t first = std::min(RoundDown(offset, PageBytes), hugeStart);
        const std::uint64_t last = std::max(RoundUp(end, PageBytes), hugeEnd);
        if (::mprotect(start_ + first, last - first, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
        if (hugeStart != hugeEnd) {
            // Advice the system does not take changes nothing. A huge page's worth that already
            // holds a small range (the file header) in 4 KiB pages takes a huge page only when
            // collapsed, before the range is written.
            (void)::madvise(start_ + hugeStart, hugeEnd - hugeStart, MADV_HUGEPAGE);
            (void)::madvise(start_ + hugeStart, hugeEnd - hugeStart, MADV_COLLAPSE);
        }
    }

    // Gives back the memory of every page outside [offset, offset + length) of `bytes` reserved.
    void KeepOnly(std::uint64_t offset, std::uint64_t length, std::uint64_t bytes) const
    {
        const std::uint64_t keepStart = RoundDown(offset, PageBytes);
        const std::uint64_t keepEnd = RoundUp(offset + length, PageBytes);
        const std::uint64_t reserved = RoundUp(bytes, HugePageBytes);
        if (keepStart != 0) (void)::madvise(start_, keepStart, MADV_DONTNEED);
        if (keepEnd < reserved) (void)::madvise(start_ + keepEnd, reserved - keepEnd, MADV_DONTNEED);
    }

private:
    std::uint8_t* region_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::uint8_t* start_ = nullptr;
};

// An open descriptor, closed by whoever holds it last.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

// A regular file and the image its ranges are read into.
struct RegularFileImage {
    RegularFileImage(FileDescriptor&& fd, std::uint64_t size) : file(std::move(fd)), memory(size) {}

    void Load(std::uint64_t offset, std::uint64_t length) const
    {
        memory.Commit(offset, length);
        std::uint8_t* into = memory.Start() + offset;
        while (length != 0) {
            const ssize_t got = ::pread(file.Get(), into, std::min(length, LargestRead), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw InputError("cannot read the file: " + ErrorText(errno));
            if (got == 0) throw InputError(FileShrankMessage);
            into += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::uint64_t>(got);
        }
    }

    FileDescriptor file;
    Reservation memory;
};

FileImage ReadRegularFile(FileDescriptor&& file, std::uint64_t size)
{
    if (size > std::numeric_limits<std::size_t>::max() || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        throw InputError("the file is too large to read here (" + std::to_string(size) + " bytes)");
    }
    const auto regular = std::make_shared<RegularFileImage>(std::move(file), size);
    FileImage image;
    image.owner = regular;
    image.data = regular->memory.Start();
    image.size = static_cast<std::size_t>(size);
    image.load = [file = regular.get()](std::uint64_t offset, std::uint64_t length) { file->Load(offset, length); };
    image.keepOnly = [file = regular.get(), size](std::uint64_t offset, std::uint64_t length) {
        file->memory.KeepOnly(offset, length, size);
    };
    return image;
}

// The most read from a stream: see ReadFileImage.
std::uint64_t StreamByteLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageBytes = ::sysconf(_SC_PAGESIZE);
    std::uint64_t room = pages > 0 && pageBytes > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes)
                                                    : std::numeric_limits<std::uint64_t>::max();
    struct rlimit addressSpace {};
    if (::getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY) {
        room = std::min<std::uint64_t>(room, addressSpace.rlim_cur);
    }
    return room / 2;
}

// Everything that can be read from `fd` until its end, as `cat` reads it, once its first bytes
// pass the check, and up to the stream limit.
FileImage ReadStream(const FileDescriptor& file, const StreamStartCheck& startCheck)
{
    const std::uint64_t limit = StreamByteLimit();
    const auto memory = std::make_shared<Reservation>(limit);
    std::uint64_t loaded = 0;
    std::uint64_t committed = 0;
    bool checked = !startCheck.check;
    for (;;) {
        if (loaded == committed) {
            if (committed == limit) {
                throw InputError("the stream goes on past " + std::to_string(limit) +
                                 " bytes, the most read from a pipe, FIFO or file that reports no size "
                                 "(half the smaller of the physical memory and the address-space limit)");
            }
            // Memory for the next stretch, larger as the stream goes on: few calls, little unused.
            const std::uint64_t stretch = std::min({std::max(committed, std::uint64_t{64} << 10), limit - committed,
                                                    std::uint64_t{64} << 20});
            memory->Commit(committed, stretch);
            committed += stretch;
        }
        const ssize_t got = ::read(file.Get(), memory->Start() + loaded, std::min(committed - loaded, LargestRead));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError("cannot read the file: " + ErrorText(errno));
        loaded += static_cast<std::uint64_t>(got);
        if (!checked && (got == 0 || loaded >= startCheck.bytes)) {
            startCheck.check(ImageView(memory->Start(), std::min<std::uint64_t>(loaded, startCheck.bytes)));
            checked = true;
        }
        if (got == 0) break;
    }
    FileImage image;
    image.owner = memory;
    image.data = memory->Start();
    image.size = static_cast<std::size_t>(loaded);
    return image;
}

}  // namespace

PathKind ExaminePath(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
        throw InputError("cannot examine the path: " + ErrorText(errno));
    }
    if (S_ISDIR(status.st_mode)) return PathKind::Directory;
    if (const char* const refusal = RefusalFor(status.st_mode)) throw InputError(refusal);
    return PathKind::File;
}

FileImage ReadFileImage(const std::string& path, const StreamStartCheck& startCheck)
{
    // O_NOCTTY: should the path have become a terminal since it was examined, opening it does not
    // make it this process's controlling terminal.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) throw InputError("cannot open the file: " + ErrorText(errno));

    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) throw InputError("cannot query the file: " + ErrorText(errno));
    // The path may name something else now than when it was examined; it is still never read.
    if (const char* const refusal = RefusalFor(status.st_mode)) throw InputError(refusal);
    if (S_ISDIR(status.st_mode)) throw InputError("is a directory, not a file");

    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        return ReadRegularFile(std::move(file), static_cast<std::uint64_t>(status.st_size));
    }
    // A pipe or FIFO, or a file that reports no size (/proc).
    return ReadStream(file, startCheck);
}

}  // namespace Platform
