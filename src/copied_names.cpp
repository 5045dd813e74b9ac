#include "copied_names.h"

#include <algorithm>

#include "errors.h"

CopiedNames::CopiedNames(std::pmr::memory_resource* memory)
    : memory_(memory), bytes_(std::make_shared<std::pmr::vector<char>>(memory)), starts_(memory)
{
}

void CopiedNames::Reserve(std::size_t count, std::size_t bytes)
{
    bytes_->reserve(bytes_->size() + bytes + count);
    starts_.reserve(starts_.size() + count);
}

void CopiedNames::Add(std::string_view name)
{
    // Only a crafted input's names come near the list's reach.
    if (name.size() + 1 >= NameList::Reach - bytes_->size()) {
        throw InputError("the names of the global function symbols add up to more than 4 GiB, more than one list of "
                         "names holds");
    }
    starts_.push_back(static_cast<std::uint32_t>(bytes_->size()));
    bytes_->insert(bytes_->end(), name.begin(), name.end());
    bytes_->push_back('\0');
}

std::unique_ptr<HeldNames> CopiedNames::Finish() &&
{
    NameList names(bytes_->data(), memory_);
    names.reserve(starts_.size());
    // Each name is followed by its zero byte, which ends the view the list gives of it.
    std::for_each(starts_.begin(), starts_.end(),
                  [&](std::uint32_t start) { names.push_back(bytes_->data() + start); });
    return std::move(*this).Held(std::move(names));
}

std::unique_ptr<HeldNames> CopiedNames::Finish(std::span<const std::size_t> order) &&
{
    NameList names(bytes_->data(), memory_);
    names.reserve(order.size());
    std::for_each(order.begin(), order.end(), [&](std::size_t position) {
        names.push_back(bytes_->data() + starts_[position]);
    });
    return std::move(*this).Held(std::move(names));
}

std::unique_ptr<HeldNames> CopiedNames::Held(NameList names) &&
{
    const ByteView text(reinterpret_cast<const std::uint8_t*>(bytes_->data()), bytes_->size());
    return std::make_unique<HeldNames>(OwnedBytes(std::move(bytes_), text), std::move(names));
}
