#include "plain_names.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned char LevelEnd = 1;
constexpr unsigned char KeyEnd = 0;

// The levels of a key in levels, without their end bytes; a key not so made is one level.
std::vector<std::string_view> LevelsOf(const NameComparison& comparison, std::string_view key)
{
    if (comparison.keyLayout == NameComparison::KeyLayout::EndToEnd) return {key};
    if (!key.empty() && static_cast<unsigned char>(key.back()) == KeyEnd) key.remove_suffix(1);
    std::vector<std::string_view> levels;
    for (;;) {
        const std::size_t end = key.find(static_cast<char>(LevelEnd));
        levels.push_back(key.substr(0, end));
        if (end == std::string_view::npos) return levels;
        key.remove_prefix(end + 1);
    }
}

// The key of two names end to end, made from their keys and those keys' levels, as KeyLayout says.
std::string ComposedKey(const NameComparison& comparison, std::string_view left, std::string_view right,
                        const std::vector<std::string_view>& leftLevels,
                        const std::vector<std::string_view>& rightLevels)
{
    if (comparison.keyLayout == NameComparison::KeyLayout::EndToEnd) return std::string(left).append(right);
    if (leftLevels.size() != rightLevels.size()) return {};  // matches no key
    std::string composed;
    for (std::size_t level = 0; level < leftLevels.size(); ++level) {
        if (level != 0) composed.push_back(static_cast<char>(LevelEnd));
        composed.append(leftLevels[level]).append(rightLevels[level]);
    }
    composed.push_back(static_cast<char>(KeyEnd));
    return composed;
}

std::string KeyOf(const NameComparison& comparison, std::string_view name)
{
    std::string key;
    comparison.key(name, key);
    return key;
}

}  // namespace

ByteSet BytesOfNames(const NameReader& names)
{
    if (const NameDigests* digests = names.Digests(); digests != nullptr && digests->bytes) return *digests->bytes;
    std::array<bool, 256> seen{};
    names.VisitAll([&seen](std::size_t, std::string_view name) {
        for (const char byte : name) seen[static_cast<unsigned char>(byte)] = true;
    });
    ByteSet bytes;
    for (std::size_t byte = 0; byte < seen.size(); ++byte) bytes[byte] = seen[byte];
    return bytes;
}

bool FoldsLikeAscii(const NameComparison& comparison, ByteSet used)
{
    used.set('3').set('2');
    std::vector<char> bytes;
    for (std::size_t byte = 0; byte < used.size(); ++byte) {
        if (!used[byte]) continue;
        if (byte == 0 || byte >= 0x80) return false;
        bytes.push_back(static_cast<char>(byte));
    }

    // Each byte: the key of its folding, and a first level of its own, all of one length, so
    // that the first levels of a name spell out its folding and nothing else.
    std::array<std::string, 128> keys;
    std::array<std::vector<std::string_view>, 128> levels;  // views of `keys`
    for (const char byte : bytes) {
        const auto index = static_cast<unsigned char>(byte);
        keys[index] = KeyOf(comparison, std::string_view(&byte, 1));
        const char folded = AsciiLower(byte);
        if (keys[index] != KeyOf(comparison, std::string_view(&folded, 1))) return false;
        levels[index] = LevelsOf(comparison, keys[index]);
        const std::string_view firstLevel = levels[index].front();
        if (firstLevel.empty() || firstLevel.size() != levels[static_cast<unsigned char>(bytes.front())].front().size()) {
            return false;
        }
    }
    for (const char left : bytes) {
        for (const char right : bytes) {
            const auto leftIndex = static_cast<unsigned char>(left);
            const auto rightIndex = static_cast<unsigned char>(right);
            if (AsciiLower(left) != AsciiLower(right) && levels[leftIndex].front() == levels[rightIndex].front()) {
                return false;
            }
            const std::array<char, 2> pair{left, right};
            if (KeyOf(comparison, std::string_view(pair.data(), pair.size())) !=
                ComposedKey(comparison, keys[leftIndex], keys[rightIndex], levels[leftIndex], levels[rightIndex])) {
                return false;
            }
        }
    }
    return true;
}
