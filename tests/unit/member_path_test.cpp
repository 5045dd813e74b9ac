/*
 * Checks, from a table of cases, how ThinMemberPath joins a thin archive's folder with a member's
 * name in POSIX and Windows style.
 */
#include <gtest/gtest.h>

#include <string>

#include "member_path.h"

namespace {

// The archive's part is kept as written up to its last separator, and ".." is not resolved. In
// Windows style the member's slashes become backslashes, so "C:/work/lib/" gives
// "C:/work/lib/objects\crc.o". An absolute member replaces the folder, drive included, and
// "C:thin.a" yields "C:crc.o" without an added separator, which would change its meaning.
TEST(ThinMemberPath, TakesTheNameRelativeToTheArchivesFolder)
{
    const struct {
        const char* archive;
        const char* member;
        PathStyle style;
        const char* expected;
    } cases[] = {
        {"/work/lib/thin.a", "objects/crc.o", PathStyle::Posix, "/work/lib/objects/crc.o"},
        {"lib/thin.a", "../objects/crc.o", PathStyle::Posix, "lib/../objects/crc.o"},
        {"thin.a", "crc.o", PathStyle::Posix, "crc.o"},
        {"/work/lib/thin.a", "/abs/crc.o", PathStyle::Posix, "/abs/crc.o"},
        {"C:\\work\\lib\\thin.a", "objects/crc.o", PathStyle::Windows, "C:\\work\\lib\\objects\\crc.o"},
        {"C:/work/lib/thin.a", "objects/crc.o", PathStyle::Windows, "C:/work/lib/objects\\crc.o"},
        {"\\\\?\\C:\\a very long folder\\thin.a", "objects/crc.o", PathStyle::Windows,
         "\\\\?\\C:\\a very long folder\\objects\\crc.o"},
        {"\\\\server\\share\\thin.a", "crc.o", PathStyle::Windows, "\\\\server\\share\\crc.o"},
        {"C:thin.a", "crc.o", PathStyle::Windows, "C:crc.o"},
        {"thin.a", "crc.o", PathStyle::Windows, "crc.o"},
        {"C:\\work\\thin.a", "D:/objects/crc.o", PathStyle::Windows, "D:\\objects\\crc.o"},
        {"C:\\work\\thin.a", "/objects/crc.o", PathStyle::Windows, "\\objects\\crc.o"},
        // A backslash is a character of a POSIX name, not a separator.
        {"/work/lib\\x/thin.a", "crc.o", PathStyle::Posix, "/work/lib\\x/crc.o"},
    };
    for (const auto& path : cases) {
        // Both inputs are printed on failure, as the rows carry no description.
        EXPECT_EQ(ThinMemberPath(path.archive, path.member, path.style), path.expected) << path.archive << " + " << path.member;
    }
}

}  // namespace
