#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "name_reader.h"

// Names copied one after another into one text of their own, each followed by a zero byte as in a
// string table: a library's names, whose members' tables lie anywhere in an archive of any size
// while a list reaches 4 GiB past its base, and names that a compiler's own table holds without
// zero bytes (LLVM bitcode).
class CopiedNames {
public:
    explicit CopiedNames(std::pmr::memory_resource* memory);

    // Room for `count` names of `bytes` bytes together (zero bytes not counted), so that adding
    // them grows nothing: each growth of a large block brings in fresh memory and copies it.
    void Reserve(std::size_t count, std::size_t bytes);
    // Throws InputError once the names together would reach past what one list holds (4 GiB).
    void Add(std::string_view name);

    // The names as one list, in the order they were added.
    std::unique_ptr<HeldNames> Finish() &&;
    // The names as one list in `order`, which gives the position each took when it was added.
    std::unique_ptr<HeldNames> Finish(std::span<const std::size_t> order) &&;

private:
    std::unique_ptr<HeldNames> Held(NameList names) &&;

    std::pmr::memory_resource* memory_;
    std::shared_ptr<std::pmr::vector<char>> bytes_;
    std::pmr::vector<std::uint32_t> starts_;  // where each name starts in bytes_
};
