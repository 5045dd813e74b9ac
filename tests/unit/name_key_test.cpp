/*
 * Checks the quick ways of folding a name against slower references. The word-wise lowering is
 * compared with a byte-by-byte rule for ASCII capitals. The key and hash shortcuts are compared
 * with what the comparison's own key function yields, first for ASCII names of growing length,
 * then for names holding a higher byte.
 */
#include "name_key.h"

#include <gtest/gtest.h>

#include <string>

#include "keyed_hash.h"
#include "test_comparisons.h"

namespace {

TEST(NameComparison, LowersExactlyTheAsciiCapitalsOfAWord)
{
    // Every byte value in every position of the word, the others holding capitals.
    for (unsigned value = 0; value < 256; ++value) {
        for (int position = 0; position < 8; ++position) {
            std::uint64_t word = 0x5A41'5A41'5A41'5A41ULL;  // "AZAZAZAZ"
            // Clears one byte before setting it. The capitals left around it would show a carry
            // spilling between bytes.
            word &= ~(std::uint64_t{0xFF} << (8 * position));
            word |= std::uint64_t{value} << (8 * position);
            const std::uint64_t lowered = LowerAsciiCapitals(word);
            for (int byte = 0; byte < 8; ++byte) {
                const unsigned original = (word >> (8 * byte)) & 0xFF;
                // 'Z' (90) becomes 122, while its neighbour '[' (91) stays 91.
                const unsigned expected = original >= 'A' && original <= 'Z' ? original + 32 : original;
                ASSERT_EQ((lowered >> (8 * byte)) & 0xFF, expected) << "value " << value << " at " << position;
            }
        }
    }
}

class NameKeyShortcut : public ::testing::Test {
protected:
    NameComparison comparison_ = test::AsciiComparison();
};

// The shortcuts must give the very key, and the very hash, that the key function itself gives.
TEST_F(NameKeyShortcut, AgreesWithTheKeyFunctionForAsciiNamesOfEveryLength)
{
    const KeyedHash hash(3, 4);
    const FastHash fastHash(5);
    const std::string alphabet = "AbZz_09@[`{~\x01\x7F";
    for (std::size_t length = 0; length <= 3 * FastHash::BlockBytes; ++length) {
        std::string name;
        // Over 14 characters, a step of 7 alternates between two, and the length picks the pair:
        // length 2 gives "Z`", length 3 "z{z".
        for (std::size_t index = 0; index < length; ++index) name.push_back(alphabet[(index * 7 + length) % alphabet.size()]);
        std::string shortcutKey;
        std::string localeKey;
        WriteNameKey(comparison_, name, shortcutKey);
        comparison_.key(name, localeKey);
        ASSERT_EQ(shortcutKey, localeKey) << "length " << length;
        // An empty result equals no hash, so refusing an ASCII name fails here too.
        ASSERT_EQ(HashNameKey(comparison_, hash, name), hash(localeKey)) << "length " << length;
        ASSERT_EQ(HashNameKey(comparison_, fastHash, name), fastHash(localeKey)) << "length " << length;
    }
}

TEST_F(NameKeyShortcut, LeavesNamesBeyondAsciiToTheKeyFunction)
{
    const KeyedHash hash(3, 4);
    // The high byte stands alone, just after eight ASCII bytes, or sixteenth and last.
    for (const std::string name : {"\xC9", "abcdefgh\xC9", "ABCDEFGHIJKLMNO\x80"}) {
        EXPECT_EQ(HashNameKey(comparison_, hash, name), std::nullopt) << name;
        std::string shortcutKey;
        std::string localeKey;
        WriteNameKey(comparison_, name, shortcutKey);
        comparison_.key(name, localeKey);
        EXPECT_EQ(shortcutKey, localeKey);
    }
}

}  // namespace
