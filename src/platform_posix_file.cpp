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
#include <vector>

#include "errors.h"
#include "platform.h"

namespace Platform {

namespace {

constexpr std::uint64_t PageBytes = std::uint64_t{4} << 10;
constexpr std::uint64_t HugePageBytes = std::uint64_t{2} << 20;
// read() and pread() move at most about 2 GiB a call.
constexpr std::uint64_t LargestRead = std::uint64_t{1} << 30;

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
// committed or placed, and the rest costs nothing. It starts on a huge page boundary.
class Reservation {
public:
    explicit Reservation(std::uint64_t bytes)
    {
        if (bytes > std::numeric_limits<std::size_t>::max() - 2 * HugePageBytes) throw std::bad_alloc();
        reservedBytes_ = RoundUp(bytes, PageBytes);
        mappedBytes_ = static_cast<std::size_t>(reservedBytes_ + HugePageBytes);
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

    // Gives the pages of [offset, offset + length) memory that reads as zeros until written.
    void Commit(std::uint64_t offset, std::uint64_t length) const
    {
        const std::uint64_t first = RoundDown(offset, PageBytes);
        const std::uint64_t end = RoundUp(offset + length, PageBytes);
        if (::mprotect(start_ + first, end - first, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
        // A large stretch of a stream starts on a huge page boundary: huge pages fill far faster.
        if (end - first >= HugePageBytes) (void)::madvise(start_ + first, end - first, MADV_HUGEPAGE);
    }

    // Gives back the memory of the pages wholly inside [offset, offset + length), and of the last
    // page when the range reaches the end of the reservation. Returns the pages given back.
    std::pair<std::uint64_t, std::uint64_t> GiveBack(std::uint64_t offset, std::uint64_t length, std::uint64_t size) const
    {
        const std::uint64_t first = RoundUp(offset, PageBytes);
        const std::uint64_t end = offset + length >= size ? reservedBytes_ : RoundDown(offset + length, PageBytes);
        if (first < end) (void)::madvise(start_ + first, end - first, MADV_DONTNEED);
        return {first, end};
    }

private:
    std::uint8_t* region_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::uint64_t reservedBytes_ = 0;
    std::uint8_t* start_ = nullptr;
};

// Fresh memory in whole huge pages, for a large range of the file to be read into before its
// pages move to their place in the image: a fresh 4 KiB page costs far more to fault in and write
// first than its share of a huge page (tens of times more on virtual machines). The staging pages
// lie as the image's do modulo a huge page, so that the huge pages inside the range move whole
// and keep their few TLB entries for the scattered reads of names; only the two at its ends are
// split, and what of them lies outside the range is given back.
class StagingPages {
public:
    // Pages for the file's bytes [first, end), both multiples of the page size.
    StagingPages(std::uint64_t first, std::uint64_t end)
        : windowStart_(RoundDown(first, HugePageBytes)), bytes_(RoundUp(end, HugePageBytes) - windowStart_)
    {
        if (bytes_ > std::numeric_limits<std::size_t>::max() - HugePageBytes) return;
        void* const region = ::mmap(nullptr, static_cast<std::size_t>(bytes_ + HugePageBytes), PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) return;
        region_ = static_cast<std::uint8_t*>(region);
        const auto address = reinterpret_cast<std::uintptr_t>(region_);
        windows_ = region_ + (RoundUp(address, HugePageBytes) - address);
        (void)::madvise(windows_, static_cast<std::size_t>(bytes_), MADV_HUGEPAGE);
    }
    StagingPages(const StagingPages&) = delete;
    StagingPages& operator=(const StagingPages&) = delete;
    // Gives back what was not moved away, and only that.
    ~StagingPages()
    {
        if (region_ == nullptr) return;
        if (movedStart_ == nullptr) {
            ::munmap(region_, static_cast<std::size_t>(bytes_ + HugePageBytes));
            return;
        }
        ::munmap(region_, static_cast<std::size_t>(movedStart_ - region_));
        std::uint8_t* const regionEnd = region_ + bytes_ + HugePageBytes;
        ::munmap(movedEnd_, static_cast<std::size_t>(regionEnd - movedEnd_));
    }

    [[nodiscard]] bool Usable() const { return region_ != nullptr; }

    // Where the byte at file offset `offset` goes.
    [[nodiscard]] std::uint8_t* At(std::uint64_t offset) const { return windows_ + (offset - windowStart_); }

    // Moves the pages of [first, end) in place of the pages at `to`; false when the system
    // refuses, and nothing has changed then.
    bool MoveTo(std::uint8_t* to, std::uint64_t first, std::uint64_t end)
    {
        if (::mremap(At(first), end - first, end - first, MREMAP_MAYMOVE | MREMAP_FIXED, to) == MAP_FAILED) return false;
        movedStart_ = At(first);
        movedEnd_ = At(end);
        return true;
    }

private:
    std::uint64_t windowStart_;
    std::uint64_t bytes_;
    std::uint8_t* region_ = nullptr;
    std::uint8_t* windows_ = nullptr;
    std::uint8_t* movedStart_ = nullptr;
    std::uint8_t* movedEnd_ = nullptr;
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
class RegularFileImage {
public:
    RegularFileImage(FileDescriptor&& fd, std::uint64_t size) : file_(std::move(fd)), size_(size), memory_(size) {}

    [[nodiscard]] std::uint8_t* Start() const { return memory_.Start(); }

    void Load(std::uint64_t offset, std::uint64_t length)
    {
        if (length < StagedRangeBytes || !LoadThroughStagingPages(offset, length)) {
            memory_.Commit(offset, length);
            ReadAt(memory_.Start() + offset, offset, length);
        }
        loadedPages_.emplace_back(RoundDown(offset, PageBytes), RoundUp(offset + length, PageBytes));
    }

    void GiveBack(std::uint64_t offset, std::uint64_t length)
    {
        const std::pair<std::uint64_t, std::uint64_t> given = memory_.GiveBack(offset, length, size_);
        // Ranges given back whole are forgotten, so that the list stays as short as what is held.
        std::erase_if(loadedPages_, [given](const auto& pages) {
            return pages.first >= given.first && pages.second <= given.second;
        });
    }

private:
    // Ranges from this size on are read through staging pages.
    static constexpr std::uint64_t StagedRangeBytes = std::uint64_t{256} << 10;

    // Reads the range into huge pages, then moves its pages into place. Bytes of its first and
    // last page outside the range that an earlier range loaded come along. False when the system
    // offers no such pages or refuses the move; the range is then read in place.
    bool LoadThroughStagingPages(std::uint64_t offset, std::uint64_t length)
    {
        const std::uint64_t first = RoundDown(offset, PageBytes);
        const std::uint64_t end = RoundUp(offset + length, PageBytes);
        StagingPages staging(first, end);
        if (!staging.Usable()) return false;
        if (IsLoaded(first)) std::memcpy(staging.At(first), memory_.Start() + first, offset - first);
        if (IsLoaded(end - PageBytes)) {
            std::memcpy(staging.At(offset + length), memory_.Start() + offset + length, end - (offset + length));
        }
        ReadAt(staging.At(offset), offset, length);
        return staging.MoveTo(memory_.Start() + first, first, end);
    }

    [[nodiscard]] bool IsLoaded(std::uint64_t page) const
    {
        return std::any_of(loadedPages_.begin(), loadedPages_.end(),
                           [page](const auto& pages) { return page >= pages.first && page < pages.second; });
    }

    // Reads exactly [offset, offset + length) of the file into `into`.
    void ReadAt(std::uint8_t* into, std::uint64_t offset, std::uint64_t length) const
    {
        while (length != 0) {
            const ssize_t got = ::pread(file_.Get(), into, std::min(length, LargestRead), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw InputError("cannot read the file: " + ErrorText(errno));
            if (got == 0) throw InputError(FileShrankMessage);
            into += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::uint64_t>(got);
        }
    }

    FileDescriptor file_;
    std::uint64_t size_;
    Reservation memory_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> loadedPages_;  // [first, end) of each range's pages
};

FileImage ReadRegularFile(FileDescriptor&& file, std::uint64_t size)
{
    if (size > std::numeric_limits<std::size_t>::max() || size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        throw InputError("the file is too large to read here (" + std::to_string(size) + " bytes)");
    }
    const auto regular = std::make_shared<RegularFileImage>(std::move(file), size);
    FileImage image;
    image.owner = regular;
    image.data = regular->Start();
    image.size = static_cast<std::size_t>(size);
    image.load = [file = regular.get()](std::uint64_t offset, std::uint64_t length) { file->Load(offset, length); };
    image.giveBack = [file = regular.get()](std::uint64_t offset, std::uint64_t length) {
        file->GiveBack(offset, length);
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
