#include "key_set.h"

#include <gtest/gtest.h>

#include <memory_resource>
#include <string>

namespace {

TEST(KeySet, HoldsExactlyTheInsertedKeys)
{
    KeySet set;
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.Contains(""));
    for (const std::string_view key : {"read", "read32", "", "rea", "read"}) set.Insert(key);
    set.Insert(std::string_view("a\0b", 3));
    EXPECT_FALSE(set.Empty());
    for (const std::string_view key : {"read", "read32", "", "rea"}) EXPECT_TRUE(set.Contains(key)) << key;
    EXPECT_TRUE(set.Contains(std::string_view("a\0b", 3)));
    for (const std::string_view key : {"Read", "read3", "re", "read322", " "}) EXPECT_FALSE(set.Contains(key)) << key;
    EXPECT_FALSE(set.Contains(std::string_view("a\0c", 3)));
    EXPECT_FALSE(set.Contains(std::string_view("a", 1)));
}

TEST(KeySet, KeepsEveryKeyAsItGrows)
{
    const FastHash fingerprintHash(7);
    KeySet set(fingerprintHash, std::pmr::get_default_resource());
    for (int index = 0; index < 100000; index += 2) set.Insert("key" + std::to_string(index));
    for (int index = 0; index < 100000; ++index) {
        const std::string key = "key" + std::to_string(index);
        ASSERT_EQ(set.Contains(key), index % 2 == 0) << key;
        // The filter may let absent keys through, but never turns a present key away.
        if (index % 2 == 0) {
            ASSERT_TRUE(set.MayContain(KeySet::FingerprintOf(fingerprintHash(key)))) << key;
        }
    }
}

// A caller that hashes its keys first and fetches their slots ahead gets the same set: the keys
// inserted either way are found either way, fetching changes nothing, and a hash is its key's.
TEST(KeySet, KeysHashedFirstAreTheSameKeys)
{
    KeySet set;
    set.Reserve(3000, 30000);
    for (int index = 0; index < 3000; index += 3) {
        const std::string key = "base" + std::to_string(index);
        set.FetchSlot(set.HashOf(key));
        if (index % 2 == 0) {
            set.Insert(key, set.HashOf(key));
        } else {
            set.Insert(key);
        }
    }
    for (int index = 0; index < 3000; ++index) {
        const std::string key = "base" + std::to_string(index);
        const std::uint64_t hash = set.HashOf(key);
        set.FetchSlot(hash);
        set.FetchKey(hash);
        ASSERT_EQ(set.Contains(key, hash), index % 3 == 0) << key;
        ASSERT_EQ(set.Contains(key), index % 3 == 0) << key;
    }
    EXPECT_EQ(set.HashOf("base3"), set.HashOf(std::string("base") + "3"));
}

}  // namespace
