#include "name_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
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
