// Preloaded into a run of the tool, cuts a file short at a chosen moment: right after the tool maps
// a file or before its first ranged read, whichever comes first. TWINSCAN_CUT_FILE names the file
// and TWINSCAN_CUT_SIZE the size it is cut to. It lets a test reach the moment between the tool
// taking the file's size and reading its bytes, which no outside process can time.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> cut{false};

void CutOnce()
{
    if (cut.exchange(true)) return;
    const char* const path = std::getenv("TWINSCAN_CUT_FILE");
    const char* const size = std::getenv("TWINSCAN_CUT_SIZE");
    if (path != nullptr && size != nullptr) (void)::truncate(path, std::strtoll(size, nullptr, 10));
}

template <class Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    CutOnce();
    return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset)
{
    CutOnce();
    return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buffer, count, offset);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    void* const mapping = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(address, length, protection,
                                                                                      flags, fd, offset);
    if (fd >= 0) CutOnce();
    return mapping;
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    void* const mapping = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap64")(address, length, protection,
                                                                                        flags, fd, offset);
    if (fd >= 0) CutOnce();
    return mapping;
}
}
