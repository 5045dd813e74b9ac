#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <utility>
#include <vector>

// Read-only bytes of the input.
using ByteView = std::span<const std::uint8_t>;

// Bytes the program has read and owns: a view, and whatever keeps its memory alive. Copies share
// the memory.
class OwnedBytes {
public:
    OwnedBytes() = default;
    OwnedBytes(std::shared_ptr<const void> owner, ByteView view) : owner_(std::move(owner)), view_(view) {}

    [[nodiscard]] ByteView View() const { return view_; }
    [[nodiscard]] const std::uint8_t* data() const { return view_.data(); }
    [[nodiscard]] std::size_t size() const { return view_.size(); }
    [[nodiscard]] bool empty() const { return view_.empty(); }
    // The bytes [offset, offset + length) of these, sharing their memory.
    [[nodiscard]] OwnedBytes Part(std::uint64_t offset, std::uint64_t length) const
    {
        return {owner_, view_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length))};
    }

private:
    std::shared_ptr<const void> owner_;
    ByteView view_;
};

// A fresh block of `size` bytes from `memory`: written once through `writable`, then read as `bytes`.
struct FreshBytes {
    OwnedBytes bytes;
    std::span<std::uint8_t> writable;
};
FreshBytes AllocateBytes(std::size_t size, std::pmr::memory_resource* memory);

// What a range that comes back short says: the file lost bytes since its size was taken.
inline constexpr const char* FileShrankMessage = "the file became shorter while it was read";

// An input as the scan sees it: a size, and a read at an offset. Nothing else of the input can be
// reached. An archive member is a section of its archive's source.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;

    [[nodiscard]] virtual std::uint64_t Size() const = 0;

    // Copies up to into.size() bytes from `offset` into `into`, fewer only where the input ends
    // sooner than its size says; returns how many came. The range lies inside Size(). Throws
    // InputError on a read error.
    virtual std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

// The bytes [offset, offset + into.size()) into `into`, a buffer the caller reuses. Throws
// InputError when the range lies outside the source, or the bytes cannot all be read (the file
// shrank, or an I/O error).
void ReadExactly(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> into);

// The same bytes in fresh memory of their own from `memory`, which the caller then owns.
OwnedBytes ReadOwned(const ByteSource& source, std::uint64_t offset, std::uint64_t length,
                     std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// The first `length` bytes, or as many as there are where the input holds fewer than its size
// says (a file in /sys reports a page and holds a line): what they are then decides what the
// input is, not a claim that it shrank.
OwnedBytes ReadStart(const ByteSource& source, std::uint64_t length,
                     std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// The bytes [offset, offset + size) of another source, as a source of their own: an archive
// member, read as a file is.
class SectionSource final : public ByteSource {
public:
    // The range lies inside `whole`, which outlives this source.
    SectionSource(const ByteSource& whole, std::uint64_t offset, std::uint64_t size)
        : whole_(whole), offset_(offset), size_(size)
    {
    }

    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override
    {
        return whole_.ReadAt(offset_ + offset, into);
    }

private:
    const ByteSource& whole_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

// Bytes already read and held, in one piece or several (a stream read in pieces of growing size,
// a small archive member read whole).
class HeldSource final : public ByteSource {
public:
    explicit HeldSource(std::vector<OwnedBytes> pieces);
    explicit HeldSource(OwnedBytes bytes) : HeldSource(std::vector<OwnedBytes>{std::move(bytes)}) {}

    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override;

private:
    std::vector<OwnedBytes> pieces_;
    std::vector<std::uint64_t> starts_;  // each piece's offset
    std::uint64_t size_ = 0;
};
