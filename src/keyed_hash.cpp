#include "keyed_hash.h"

#include <random>

namespace {

std::uint64_t RandomWord()
{
    std::random_device entropy;
    return (static_cast<std::uint64_t>(entropy()) << 32) | entropy();
}

}  // namespace

KeyedHash RandomlyKeyedHash()
{
    const std::uint64_t key0 = RandomWord();
    return {key0, RandomWord()};
}

FastHash RandomlySeededFastHash()
{
    return FastHash(RandomWord());
}
