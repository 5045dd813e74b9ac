// The POSIX file source. A regular file is read with pread, range by range, as the scan asks:
// only those ranges are read, each into memory of its own, and those bytes are the program's own,
// which nothing done to the file afterwards can change or take away. Anything else that can be
// read (a pipe, a FIFO, a /proc file that reports no size) is read to its end, within a bound.
// Devices and sockets are refused from their file-system record, never opened.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "member_path.h"
#include "platform.h"

namespace Platform {

namespace {

// read() and pread() move at most about 2 GiB a call.
constexpr std::uint64_t LargestRead = std::uint64_t{1} << 30;

[[noreturn]] void ThrowReadError(int error)
{
    throw InputError("cannot read the file: " + std::string(std::strerror(error)));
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

// A regular file, read at the offsets the scan asks for.
class FileSource final : public ByteSource {
public:
    FileSource(FileDescriptor&& file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override
    {
        std::uint64_t done = 0;
        while (done < into.size()) {
            const ssize_t got = ::pread(file_.Get(), into.data() + done, std::min(into.size() - done, LargestRead),
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ThrowReadError(errno);
            if (got == 0) break;
            done += static_cast<std::uint64_t>(got);
        }
        return done;
    }

private:
    FileDescriptor file_;
    std::uint64_t size_;
};

// The most read from a stream: see OpenFileSource.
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

// Everything that can be read from `file` until its end, as `cat` reads it, once its first bytes
// pass the check, and up to the stream limit: in pieces that grow with the stream, so that there
// are few reads and little unused memory, and nothing is copied as it grows.
std::unique_ptr<ByteSource> ReadStream(const FileDescriptor& file, const StreamStartCheck& startCheck)
{
    const std::uint64_t limit = StreamByteLimit();
    std::pmr::memory_resource* const memory = &LargeBlockMemory();
    std::vector<OwnedBytes> pieces;
    std::uint64_t total = 0;
    bool checked = !startCheck.check;
    for (bool ended = false; !ended;) {
        if (total == limit) {
            throw InputError("the stream goes on past " + std::to_string(limit) +
                             " bytes, the most read from a pipe, FIFO or file that reports no size "
                             "(half the smaller of the physical memory and the address-space limit)");
        }
        const std::uint64_t pieceBytes =
            std::min({std::max({total, std::uint64_t{64} << 10, std::uint64_t{startCheck.bytes}}), limit - total,
                      std::uint64_t{64} << 20});
        FreshBytes piece = AllocateBytes(static_cast<std::size_t>(pieceBytes), memory);
        std::uint64_t filled = 0;
        while (filled < pieceBytes) {
            const ssize_t got = ::read(file.Get(), piece.writable.data() + filled, std::min(pieceBytes - filled, LargestRead));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ThrowReadError(errno);
            ended = got == 0;
            filled += static_cast<std::uint64_t>(got);
            // The first piece holds the bytes checked: it is at least as large as they are.
            if (!checked && (ended || filled >= startCheck.bytes)) {
                startCheck.check(ByteView(piece.writable.data(), std::min<std::uint64_t>(filled, startCheck.bytes)));
                checked = true;
            }
            if (ended) break;
        }
        pieces.push_back(piece.bytes.Part(0, filled));
        total += filled;
    }
    return std::make_unique<HeldSource>(std::move(pieces));
}

}  // namespace

PathKind ExaminePath(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
        throw InputError("cannot examine the path: " + std::string(std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) return PathKind::Directory;
    if (const char* const refusal = RefusalFor(status.st_mode)) throw InputError(refusal);
    return PathKind::File;
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, const StreamStartCheck& startCheck)
{
    // O_NOCTTY: should the path have become a terminal since it was examined, opening it does not
    // make it this process's controlling terminal.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) throw InputError("cannot open the file: " + std::string(std::strerror(errno)));

    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        throw InputError("cannot query the file: " + std::string(std::strerror(errno)));
    }
    // The path may name something else now than when it was examined; it is still never read.
    if (const char* const refusal = RefusalFor(status.st_mode)) throw InputError(refusal);
    if (S_ISDIR(status.st_mode)) throw InputError("is a directory, not a file");

    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        if (size > std::numeric_limits<std::size_t>::max()) {
            throw InputError("the file is too large to read here (" + std::to_string(size) + " bytes)");
        }
        return std::make_unique<FileSource>(std::move(file), size);
    }
    // A pipe or FIFO, or a file that reports no size (/proc).
    return ReadStream(file, startCheck);
}

std::unique_ptr<ByteSource> OpenMemberFile(const std::string& archivePath, std::string_view memberName)
{
    const std::string path = ThinMemberPath(archivePath, memberName, PathStyle::Posix);
    const std::string its = "its file " + path;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw InputError(its + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw InputError(its + " is a directory, not a file");
    if (!S_ISREG(status.st_mode)) {
        const char* const refusal = RefusalFor(status.st_mode);
        throw InputError(its + " " + (refusal != nullptr ? refusal : "is a FIFO, not a file"));
    }
    // O_NONBLOCK: should the path have become a FIFO since, opening it does not wait for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) throw InputError(its + ": cannot open the file: " + std::strerror(errno));
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) throw InputError(its + " is not a regular file");
    return std::make_unique<FileSource>(std::move(file), static_cast<std::uint64_t>(status.st_size));
}

}  // namespace Platform
