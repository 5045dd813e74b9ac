#include "keyed_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(KeyedHash, MatchesTheReferenceVectors)
{
    // SipHash-2-4 with key 00 01 .. 0F over the messages 00 01 .. (length - 1).
    const SipHash<2, 4> hash(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL);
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
    EXPECT_NE(RandomlyKeyedHash()("name"), RandomlyKeyedHash()("name"));
}

}  // namespace
