#include "keyed_hash.h"

#include <random>

KeyedHash RandomlyKeyedHash()
{
    std::random_device entropy;
    const auto draw = [&entropy] { return (static_cast<std::uint64_t>(entropy()) << 32) | entropy(); };
    const std::uint64_t key0 = draw();
    return {key0, draw()};
}
