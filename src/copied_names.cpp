/*
 * Appends names to one growing text and records only their lengths; the list of views is built in
 * Finish, since growth can move the text and leave earlier pointers dangling.
 */
#include "copied_names.h"

#include "errors.h"

CopiedNames::CopiedNames(std::pmr::memory_resource* memory)
    : memory_(memory), bytes_(std::make_shared<std::pmr::vector<char>>(memory)), lengths_(memory)
{
}

void CopiedNames::Reserve(std::size_t count, std::size_t bytes)
{
    // The extra count bytes are the zero byte that Add puts after each name.
    bytes_->reserve(bytes_->size() + bytes + count);
    lengths_.reserve(lengths_.size() + count);
}

void CopiedNames::Add(std::string_view name)
{
    // Only a crafted input's names come near the list's reach.
    if (name.size() + 1 >= NameList::Reach - bytes_->size()) {
        throw InputError("the names of the global function symbols add up to more than 4 GiB, more than one list of "
                         "names holds");
    }
    bytes_->insert(bytes_->end(), name.begin(), name.end());
    bytes_->push_back('\0');
    lengths_.push_back(static_cast<std::uint32_t>(name.size()));
}

std::unique_ptr<HeldNames> CopiedNames::Finish() &&
{
    const ByteView text(reinterpret_cast<const std::uint8_t*>(bytes_->data()), bytes_->size());
    NameList names(bytes_->data(), memory_);
    names.reserve(lengths_.size());
    std::size_t offset = 0;
    for (const std::uint32_t length : lengths_) {
        names.push_back(std::string_view(bytes_->data() + offset, length));
        // Steps over the name and its zero byte: lengths 3 and 5 put the names at offsets 0 and 4.
        offset += length + 1;
    }
    // Sharing bytes_ keeps the text alive once this object is gone.
    return std::make_unique<HeldNames>(OwnedBytes(bytes_, text), std::move(names));
}
