#pragma once

#include <string>
#include <vector>

#include "name_list.h"
#include "name_reader.h"

namespace test {

// Names laid end to end in one text, each ending with a zero byte as in a string table, and a list
// viewing them.
class Names {
public:
    explicit Names(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) text_.append(name).push_back('\0');
        list_ = NameList(text_.data());
        std::size_t start = 0;
        for (const std::string& name : names) {
            list_.push_back(std::string_view(text_).substr(start, name.size()));
            start += name.size() + 1;
        }
    }
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;

    [[nodiscard]] const NameList& List() const { return list_; }

private:
    std::string text_;
    NameList list_;
};

inline std::vector<std::string> Strings(const NameList& list)
{
    return {list.begin(), list.end()};
}

// Every name, in list order, however the reader holds them.
inline std::vector<std::string> Strings(const NameReader& names)
{
    std::vector<std::string> strings(names.Count());
    names.VisitAll([&](std::size_t index, std::string_view name) { strings[names.PlaceOf(index)] = name; });
    return strings;
}

}  // namespace test
