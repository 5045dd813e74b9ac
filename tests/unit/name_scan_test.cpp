#include "name_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "keyed_hash.h"
#include "name_key.h"

namespace {

// The name of `length` bytes, then its zero byte, then bytes that must not count.
std::vector<std::uint8_t> NameFollowedByJunk(std::size_t length, bool beyondAscii)
{
    const std::string alphabet = "AbZz_09@[`{~\x01\x7F" "MnOp";
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < length; ++index) {
        bytes.push_back(static_cast<std::uint8_t>(alphabet[(index * 7 + length) % alphabet.size()]));
    }
    if (beyondAscii && length != 0) bytes[length / 2] = 0xC9;
    bytes.push_back(0);
    for (int junk = 0; junk < 64; ++junk) bytes.push_back(static_cast<std::uint8_t>('A' + junk % 26));
    return bytes;
}

std::string Lowered(const std::vector<std::uint8_t>& bytes, std::size_t length)
{
    std::string lowered(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    for (char& byte : lowered) byte = AsciiLower(byte);
    return lowered;
}

// Every length across several blocks, every room from none to past the zero byte: the scan finds
// the name's end only inside its room, and hashes what the fast hash gives its folded bytes.
TEST(ScanName, FindsTheEndInsideTheRoomAndHashesTheFoldedName)
{
    const FastHash hash(17);
    for (const bool beyondAscii : {false, true}) {
        for (std::size_t length = 0; length <= 3 * FastHash::BlockBytes + 5; ++length) {
            const std::vector<std::uint8_t> bytes = NameFollowedByJunk(length, beyondAscii);
            const std::uint64_t expectedHash = hash(Lowered(bytes, length));
            for (std::size_t room = 0; room <= bytes.size(); ++room) {
                const ScannedName scanned = ScanName(bytes.data(), room, hash);
                const ScannedName byWords = ScanNameByWords(bytes.data(), room, hash);
                ASSERT_EQ(scanned.terminated, room > length) << "length " << length << ", room " << room;
                ASSERT_EQ(byWords.terminated, scanned.terminated) << "length " << length << ", room " << room;
                if (!scanned.terminated) continue;
                ASSERT_EQ(scanned.length, length) << "room " << room;
                ASSERT_EQ(scanned.foldedHash, expectedHash) << "length " << length << ", room " << room;
                ASSERT_EQ(scanned.ascii, !(beyondAscii && length != 0)) << "length " << length;
                ASSERT_EQ(byWords.length, length);
                ASSERT_EQ(byWords.foldedHash, expectedHash) << "length " << length << ", room " << room;
                ASSERT_EQ(byWords.ascii, scanned.ascii);
            }
        }
    }
}

}  // namespace

namespace {

// A name is found to hold bytes of the set alone only where each of its bytes is a letter, a digit
// or '_' not left out, wherever another byte stands; bytes past its end do not count, and a name
// too long for one block, or without the room for one, is left to the caller (as every name is
// without vectors).
TEST(IdentifierBytes, HoldLettersDigitsAndUnderscoreLessThoseLeftOut)
{
    IdentifierBytes set;
    ASSERT_TRUE(set.LeaveOut('q'));
    ASSERT_TRUE(set.LeaveOut('Z'));
    std::vector<std::uint8_t> bytes(2 * FastHash::BlockBytes, '!');
    const std::string identifier = "azAY09_mQ";
    for (std::size_t length = 0; length < FastHash::BlockBytes; ++length) {
        for (std::size_t index = 0; index < length; ++index) {
            bytes[index] = static_cast<std::uint8_t>(identifier[index % identifier.size()]);
        }
#if defined(TWINSCAN_VECTOR_SCAN)
        ASSERT_TRUE(set.HoldsEach(bytes.data(), length, FastHash::BlockBytes)) << length;
#endif
        for (std::size_t at = 0; at < length; ++at) {
            for (const int other : std::initializer_list<int>{0, '@', '[', '`', '{', '/', ':', '.', 'q', 'Z', 0x7F, 0x80, 0xC1, 0xFF}) {
                const std::uint8_t kept = bytes[at];
                bytes[at] = static_cast<std::uint8_t>(other);
                ASSERT_FALSE(set.HoldsEach(bytes.data(), length, FastHash::BlockBytes)) << length << " at " << at;
                bytes[at] = kept;
            }
        }
        ASSERT_FALSE(set.HoldsEach(bytes.data(), length, FastHash::BlockBytes - 1)) << length;
    }
    std::fill(bytes.begin(), bytes.end(), 'a');
    EXPECT_FALSE(set.HoldsEach(bytes.data(), FastHash::BlockBytes, bytes.size()));
    for (std::size_t more = 2; more < IdentifierBytes::MostLeftOut; ++more) EXPECT_TRUE(set.LeaveOut('b'));
    EXPECT_FALSE(set.LeaveOut('c'));
}

}  // namespace
