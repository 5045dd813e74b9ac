#include "keyed_hash.h"

#include <chrono>
#include <exception>

namespace {

// Distinct salts keep the words of one run apart even when the clock has not moved.
constexpr std::uint64_t FirstKeySalt = 1;
constexpr std::uint64_t SecondKeySalt = 2;
constexpr std::uint64_t SeedSalt = 3;

std::uint64_t FallbackWord(std::uint64_t salt)
{
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto wall = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const int onTheStack = 0;
    // Where the stack and the code lie differs from run to run where the system randomises them.
    const std::uint64_t layout = std::hash<const void*>{}(&onTheStack) ^
                                 (std::hash<const void*>{}(reinterpret_cast<const void*>(&FallbackWord)) << 1);
    return keyed_hash_detail::Avalanche(keyed_hash_detail::Avalanche(now ^ layout) + wall +
                                        keyed_hash_detail::Avalanche(salt));
}

}  // namespace

std::uint64_t RandomWord(const EntropySource& entropy, std::uint64_t salt)
{
    try {
        const std::uint64_t high = entropy();
        return (high << 32) | entropy();
    } catch (const std::exception&) {
        return FallbackWord(salt);
    }
}

KeyedHash RandomlyKeyedHash(const EntropySource& entropy)
{
    const std::uint64_t key0 = RandomWord(entropy, FirstKeySalt);
    return {key0, RandomWord(entropy, SecondKeySalt)};
}

FastHash::FastHash(std::uint64_t seed) : seed_(seed)
{
    // Keys of the halves that differ with the seed, so that which names collide differs too.
    for (std::size_t half = 0; half < halfKeys_.size(); ++half) {
        const std::uint64_t mixed = keyed_hash_detail::Avalanche(seed + (half + 1) * 0x9E3779B97F4A7C15ULL);
        halfKeys_[half] = static_cast<std::uint32_t>(mixed >> 32);
    }
}

FastHash RandomlySeededFastHash(const EntropySource& entropy)
{
    return FastHash(RandomWord(entropy, SeedSalt));
}
