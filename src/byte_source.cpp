#include "byte_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "errors.h"

namespace {

// Blocks start on a cache line, as the name scan's word loads like.
constexpr std::size_t BlockAlignment = 64;
// Below this, a block's alignment and where its memory comes from matter less than the cost of
// allocating it.
constexpr std::size_t SmallBlockBytes = std::size_t{4} << 10;

// Every range read lies inside the source: the scan checks each one against the size first and
// names what is wrong, so this is the last word, never the first.
void CheckRange(const ByteSource& source, std::uint64_t offset, std::uint64_t length)
{
    if (offset > source.Size() || length > source.Size() - offset) {
        throw InputError("a read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                         " lies outside the input (" + std::to_string(source.Size()) + " bytes)");
    }
}

}  // namespace

FreshBytes AllocateBytes(std::size_t size, std::pmr::memory_resource* memory)
{
    if (size == 0) return {};
    // A small block comes from the heap together with what keeps it alive, in one allocation: a
    // library reads a few such blocks for each of its thousands of members.
    if (size < SmallBlockBytes) {
        const std::shared_ptr<std::uint8_t[]> block = std::make_shared_for_overwrite<std::uint8_t[]>(size);
        return {OwnedBytes(block, ByteView(block.get(), size)), std::span<std::uint8_t>(block.get(), size)};
    }
    auto* const block = static_cast<std::uint8_t*>(memory->allocate(size, BlockAlignment));
    const std::shared_ptr<const std::uint8_t> owner(
        block, [memory, size](const std::uint8_t* bytes) {
            memory->deallocate(const_cast<std::uint8_t*>(bytes), size, BlockAlignment);  // NOLINT: our own block
        });
    return {OwnedBytes(owner, ByteView(block, size)), std::span<std::uint8_t>(block, size)};
}

void ReadExactly(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> into)
{
    CheckRange(source, offset, into.size());
    if (!into.empty() && source.ReadAt(offset, into) != into.size()) throw InputError(FileShrankMessage);
}

OwnedBytes ReadOwned(const ByteSource& source, std::uint64_t offset, std::uint64_t length,
                     std::pmr::memory_resource* memory)
{
    CheckRange(source, offset, length);
    if (length > SIZE_MAX) throw std::bad_alloc();
    FreshBytes fresh = AllocateBytes(static_cast<std::size_t>(length), memory);
    ReadExactly(source, offset, fresh.writable);
    return std::move(fresh.bytes);
}

OwnedBytes ReadStart(const ByteSource& source, std::uint64_t length, std::pmr::memory_resource* memory)
{
    length = std::min(length, source.Size());
    if (length == 0) return {};
    FreshBytes fresh = AllocateBytes(static_cast<std::size_t>(length), memory);
    return fresh.bytes.Part(0, source.ReadAt(0, fresh.writable));
}

HeldSource::HeldSource(std::vector<OwnedBytes> pieces) : pieces_(std::move(pieces))
{
    std::erase_if(pieces_, [](const OwnedBytes& piece) { return piece.empty(); });
    starts_.reserve(pieces_.size());
    for (const OwnedBytes& piece : pieces_) {
        starts_.push_back(size_);
        size_ += piece.size();
    }
}

std::uint64_t HeldSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const
{
    if (into.empty() || offset >= size_) return 0;
    // The piece that holds `offset`, then the ones after it.
    auto piece = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    std::uint64_t copied = 0;
    for (; copied < into.size() && piece < pieces_.size(); ++piece) {
        const std::uint64_t inPiece = offset + copied - starts_[piece];
        const std::uint64_t count = std::min<std::uint64_t>(pieces_[piece].size() - inPiece, into.size() - copied);
        std::memcpy(into.data() + copied, pieces_[piece].data() + inPiece, static_cast<std::size_t>(count));
        copied += count;
    }
    return copied;
}
