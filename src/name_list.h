#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <string_view>
#include <vector>

// Gathered function names in symbol-table order, duplicates kept. Each name is a view of one
// text, a string table, which outlives the list, and is followed there by a zero byte, as in a
// string table: four bytes a name (its start from the text's base, 32 bits, as st_name is) keep
// the list of a large file small, and its memory can come from a resource suited to large blocks.
// A name's length is found again when the name is read, which only the few names the report looks
// at are; the text is bytes the program read and owns, and nothing changes it meanwhile.
class NameList {
public:
    // The most that a name's start may lie past the base.
    static constexpr std::uint64_t Reach = std::uint64_t{1} << 32;

    explicit NameList(const char* base = nullptr, std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : base_(base), starts_(memory)
    {
    }

    // `name` starts at most Reach - 1 bytes past the base, and a zero byte follows it.
    void push_back(std::string_view name) { push_back(name.data()); }
    // The same of a name given by where it starts, whose length the zero byte gives.
    void push_back(const char* name) { starts_.push_back(static_cast<std::uint32_t>(name - base_)); }
    void reserve(std::size_t count) { starts_.reserve(count); }

    [[nodiscard]] std::string_view operator[](std::size_t index) const { return {base_ + starts_[index]}; }
    [[nodiscard]] std::size_t size() const { return starts_.size(); }
    [[nodiscard]] bool empty() const { return starts_.empty(); }
    [[nodiscard]] const char* base() const { return base_; }
    [[nodiscard]] std::pmr::memory_resource* resource() const { return starts_.get_allocator().resource(); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const NameList* list, std::size_t index) : list_(list), index_(index) {}
        std::string_view operator*() const { return (*list_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)  // NOLINT(cert-dcl21-cpp): the standard iterator form
        {
            const const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const NameList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, starts_.size()}; }

    // The same names in the same order.
    bool operator==(const NameList& other) const
    {
        if (size() != other.size()) return false;
        for (std::size_t index = 0; index < size(); ++index) {
            if ((*this)[index] != other[index]) return false;
        }
        return true;
    }

private:
    const char* base_;
    std::pmr::vector<std::uint32_t> starts_;
};
