#include "twin_report.h"

#include <string>
#include <unordered_set>

#include "keyed_hash.h"

namespace {

constexpr std::string_view TwinSuffix = "32";

}  // namespace

NameList ReportTwins(const NameList& names, const NameKeyFunction& key)
{
    // Only a name ending in "32" can be a twin, so the set holds the keys of those names with
    // the suffix removed, and a name has a twin when its own key is in the set. One hash lookup
    // per name keeps the report linear in the number of names; the keyed hash keeps it so
    // even for names crafted to collide.
    const KeyedHash hash = RandomlyKeyedHash();
    std::unordered_set<std::string, KeyedHash> twinBases(0, hash);
    std::string nameKey;
    for (const std::string_view name : names) {
        if (name.ends_with(TwinSuffix)) {
            key(name.substr(0, name.size() - TwinSuffix.size()), nameKey);
            twinBases.insert(nameKey);
        }
    }

    NameList report;
    if (twinBases.empty()) return report;
    for (const std::string_view name : names) {
        key(name, nameKey);
        if (twinBases.contains(nameKey)) report.push_back(name);
    }
    return report;
}
