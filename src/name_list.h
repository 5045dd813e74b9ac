#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <string_view>
#include <vector>

// Gathered function names in symbol-table order, duplicates kept. Each name is a view of one
// text, the file image, which outlives the list; eight bytes a name (its start from the text's
// base and its length, 32 bits each, as st_name is) keep the list of a large file small, and its
// memory can come from a resource suited to large blocks.
//
// A name's extent is fixed when the scan finds its terminating zero byte: later passes never look
// for the terminator again, so a file whose bytes change while it is mapped can make the report
// wrong but can never make a pass read outside the image.
class NameList {
public:
    // The most that a name's start may lie past the base, and the longest name.
    static constexpr std::uint64_t Reach = std::uint64_t{1} << 32;

    explicit NameList(const char* base = nullptr, std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : base_(base), entries_(memory)
    {
    }

    // `name` starts at most Reach - 1 bytes past the base and is shorter than Reach.
    void push_back(std::string_view name)
    {
        entries_.push_back({static_cast<std::uint32_t>(name.data() - base_), static_cast<std::uint32_t>(name.size())});
    }
    void reserve(std::size_t count) { entries_.reserve(count); }

    [[nodiscard]] std::string_view operator[](std::size_t index) const
    {
        const Entry entry = entries_[index];
        return {base_ + entry.start, entry.length};
    }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] const char* base() const { return base_; }
    [[nodiscard]] std::pmr::memory_resource* resource() const { return entries_.get_allocator().resource(); }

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
    [[nodiscard]] const_iterator end() const { return {this, entries_.size()}; }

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
    struct Entry {
        std::uint32_t start;
        std::uint32_t length;
    };

    const char* base_;
    std::pmr::vector<Entry> entries_;
};
