#include "byte_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "errors.h"

namespace {

// Blocks start on a cache line, as the name scan's word loads like.
constexpr std::size_t BlockAlignment = 64;

// Every range handed out lies inside the source: the scan checks each one against the size first
// and names what is wrong, so this is the last word, never the first.
void CheckRange(const ByteSource& source, std::uint64_t offset, std::uint64_t length)
{
    if (offset > source.Size() || length > source.Size() - offset) {
        throw InputError("a read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                         " lies outside " + std::string(source.Noun()) + " (" + std::to_string(source.Size()) +
                         " bytes)");
    }
}

}  // namespace

FreshBytes AllocateBytes(std::size_t size, std::pmr::memory_resource* memory)
{
    if (size == 0) return {};
    auto* const block = static_cast<std::uint8_t*>(memory->allocate(size, BlockAlignment));
    const std::shared_ptr<const std::uint8_t> owner(
        block, [memory, size](const std::uint8_t* bytes) {
            memory->deallocate(const_cast<std::uint8_t*>(bytes), size, BlockAlignment);  // NOLINT: our own block
        });
    return {OwnedBytes(owner, ByteView(block, size)), std::span<std::uint8_t>(block, size)};
}

OwnedBytes ByteSource::Read(std::uint64_t offset, std::uint64_t length) const
{
    CheckRange(*this, offset, length);
    if (length == 0) return {};
    if (std::optional<OwnedBytes> held = Held(offset, length)) return std::move(*held);
    if (length > SIZE_MAX) throw std::bad_alloc();
    FreshBytes fresh = AllocateBytes(static_cast<std::size_t>(length), Memory());
    ReadInto(offset, fresh.writable);
    return std::move(fresh.bytes);
}

void ByteSource::ReadInto(std::uint64_t offset, std::span<std::uint8_t> into) const
{
    CheckRange(*this, offset, into.size());
    if (ReadAvailable(offset, into) != into.size()) throw InputError(FileShrankMessage);
}

OwnedBytes ByteSource::ReadStart(std::uint64_t length) const
{
    length = std::min(length, Size());
    if (length == 0) return {};
    if (std::optional<OwnedBytes> held = Held(0, length)) return std::move(*held);
    FreshBytes fresh = AllocateBytes(static_cast<std::size_t>(length), Memory());
    const std::uint64_t got = ReadAvailable(0, fresh.writable);
    return fresh.bytes.Part(0, got);
}

HeldSource::HeldSource(std::vector<OwnedBytes> pieces, std::pmr::memory_resource* memory, std::string_view noun)
    : pieces_(std::move(pieces)), memory_(memory), noun_(noun)
{
    std::erase_if(pieces_, [](const OwnedBytes& piece) { return piece.empty(); });
    starts_.reserve(pieces_.size());
    for (const OwnedBytes& piece : pieces_) {
        starts_.push_back(size_);
        size_ += piece.size();
    }
}

std::size_t HeldSource::PieceAt(std::uint64_t offset) const
{
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::uint64_t HeldSource::ReadAvailable(std::uint64_t offset, std::span<std::uint8_t> into) const
{
    std::uint64_t copied = 0;
    for (std::size_t piece = into.empty() ? 0 : PieceAt(offset); copied < into.size(); ++piece) {
        const std::uint64_t inPiece = offset + copied - starts_[piece];
        const std::uint64_t count = std::min<std::uint64_t>(pieces_[piece].size() - inPiece, into.size() - copied);
        std::memcpy(into.data() + copied, pieces_[piece].data() + inPiece, static_cast<std::size_t>(count));
        copied += count;
    }
    return copied;
}

std::optional<OwnedBytes> HeldSource::Held(std::uint64_t offset, std::uint64_t length) const
{
    const std::size_t piece = PieceAt(offset);
    const std::uint64_t inPiece = offset - starts_[piece];
    if (length > pieces_[piece].size() - inPiece) return std::nullopt;
    return pieces_[piece].Part(inPiece, length);
}
