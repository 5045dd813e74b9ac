/*
 * Checks the string hashes and what feeds them: SipHash against known results, the dependence of
 * the keyed and the fast hash on key or seed, length and content, and the little-endian word
 * loader. Random keys come from an entropy source passed in as a callable, which lets the tests
 * supply a counter or a source that throws.
 */
#include "keyed_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "word_load.h"

namespace {

TEST(KeyedHash, MatchesTheReferenceVectors)
{
    // SipHash-2-4 with key 00 01 .. 0F over the messages 00 01 .. (length - 1).
    const SipHash<2, 4> hash(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL);
    // Length 0 has no full word, 8 is exactly one word, and 15 is one word plus the longest
    // possible tail of seven bytes.
    const std::pair<int, std::uint64_t> vectors[] = {
        {0, 0x726FDB47DD0E0E31ULL}, {8, 0x93F5F5799A932462ULL}, {15, 0xA129CA6149BE45E5ULL}};
    for (const auto& [length, expected] : vectors) {
        std::string message;
        for (int byte = 0; byte < length; ++byte) message.push_back(static_cast<char>(byte));
        EXPECT_EQ(hash(message), expected) << "length " << length;
    }
}

TEST(KeyedHash, DependsOnTheKeyAndEveryByte)
{
    const KeyedHash hash(1, 2);
    EXPECT_EQ(hash("read_sensor"), KeyedHash(1, 2)("read_sensor"));
    EXPECT_NE(hash("read_sensor"), KeyedHash(1, 3)("read_sensor"));
    EXPECT_NE(hash("read_sensor"), hash("read_sensoR"));
    EXPECT_NE(hash(""), hash(std::string(1, '\0')));  // the length takes part
    // Each call draws its own key, so equal results would take a vanishingly rare coincidence.
    EXPECT_NE(RandomlyKeyedHash()("name"), RandomlyKeyedHash()("name"));
}

TEST(RandomWord, TakesTwoDrawsOfTheEntropySource)
{
    std::uint32_t draw = 0x11111110;
    const EntropySource counting = [&draw] { return ++draw; };
    // The draws are 0x11111111 and then 0x11111112; the first becomes the high half.
    EXPECT_EQ(RandomWord(counting, 1), 0x1111111111111112ULL);
}

// A system without an entropy source makes std::random_device throw; the run must go on.
TEST(RandomWord, FallsBackWhenTheSystemHasNoEntropy)
{
    const EntropySource none = []() -> std::uint32_t { throw std::runtime_error("no entropy source"); };
    std::uint32_t draws = 0;
    const EntropySource failsOnTheSecondDraw = [&draws]() -> std::uint32_t {
        if (++draws == 2) throw std::runtime_error("entropy source gone");
        return 7;
    };
    // With no entropy at all, the second argument still keeps the two words apart.
    EXPECT_NE(RandomWord(none, 1), RandomWord(none, 2));
    // The first draw gave 7, but once the second fails it must not survive as the high half.
    EXPECT_NE(RandomWord(failsOnTheSecondDraw, 1) >> 32, 7U);
    EXPECT_NO_THROW((void)RandomlyKeyedHash(none));
    EXPECT_NO_THROW((void)RandomlySeededFastHash(none));
}

}  // namespace

namespace {

TEST(KeyedHash, LoadsEveryWordOfEveryLengthAsTheBytesSay)
{
    std::string bytes;
    for (int length = 0; length <= 24; ++length) {
        // Runs one word past the last that holds bytes, which must load as zero: length 9 checks
        // words 0, 1 and 2.
        for (std::size_t word = 0; 8 * word < bytes.size() + 8; ++word) {
            std::uint64_t expected = 0;
            for (std::size_t byte = 8 * word; byte < bytes.size() && byte < 8 * word + 8; ++byte) {
                // Going through unsigned char stops a byte such as 0xF1 from being sign-extended
                // over the higher bytes.
                expected |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[byte])) << (8 * (byte % 8));
            }
            ASSERT_EQ(LoadLittleEndianWord(bytes, word), expected) << "length " << length << ", word " << word;
        }
        bytes.push_back(static_cast<char>(0xF1 - 7 * length));  // high bits set, so no shift can hide a byte
    }
}

TEST(FastHash, DependsOnTheSeedTheLengthAndEveryByte)
{
    const FastHash hash(7);
    EXPECT_EQ(hash("read_sensor"), FastHash(7)("read_sensor"));
    EXPECT_NE(hash("read_sensor"), FastHash(8)("read_sensor"));
    EXPECT_NE(hash("read_sensor"), hash("read_sensoR"));
    EXPECT_NE(hash("read_sensor"), hash("Read_sensor"));
    EXPECT_NE(hash(""), hash(std::string(1, '\0')));
    // All bytes are zero and both lengths are whole words, so only the length can tell them apart.
    EXPECT_NE(hash(std::string(8, '\0')), hash(std::string(16, '\0')));
}

}  // namespace
