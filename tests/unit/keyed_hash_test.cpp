#include "keyed_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyedHash, MatchesTheReferenceVector)
{
    // The SipHash-2-4 example: key 00 01 .. 0F, message 00 01 .. 0E.
    std::string message;
    for (char byte = 0; byte < 15; ++byte) message.push_back(byte);
    const SipHash<2, 4> hash(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL);
    EXPECT_EQ(hash(message), 0xA129CA6149BE45E5ULL);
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
