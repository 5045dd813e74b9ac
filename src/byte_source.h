#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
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

// An input as the scan sees it: a length, and ranges of it handed out on request, each checked
// against that length and read into memory of its own (or shared with bytes the source already
// holds). Nothing else of the input can be reached. Offsets are the input's own: an archive
// member's source starts at the member's first byte.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;

    [[nodiscard]] virtual std::uint64_t Size() const = 0;

    // The bytes [offset, offset + length). Throws InputError when the range lies outside the
    // source, or the bytes cannot be read (the file shrank, or an I/O error).
    [[nodiscard]] OwnedBytes Read(std::uint64_t offset, std::uint64_t length) const;

    // The same bytes copied into `into`, a buffer the caller reuses.
    void ReadInto(std::uint64_t offset, std::span<std::uint8_t> into) const;

    // The first `length` bytes, or as many as there are where the input holds fewer than its size
    // says (a file in /sys reports a page and holds a line): what they are then decides what the
    // input is, not a claim that it shrank.
    [[nodiscard]] OwnedBytes ReadStart(std::uint64_t length) const;

    // Where the large ranges read go (huge pages where the system offers them).
    [[nodiscard]] virtual std::pmr::memory_resource* Memory() const { return std::pmr::get_default_resource(); }

    // What messages call the input: "the file", or "the member" of an archive.
    [[nodiscard]] virtual std::string_view Noun() const { return "the file"; }

protected:
    // Copies up to into.size() bytes from `offset` into `into`, fewer only where the input ends
    // sooner; returns how many. The range lies inside Size(). Throws InputError on a read error.
    virtual std::uint64_t ReadAvailable(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;

    // The range as bytes the source holds already, where it does: no copy is made then.
    [[nodiscard]] virtual std::optional<OwnedBytes> Held(std::uint64_t /*offset*/, std::uint64_t /*length*/) const
    {
        return std::nullopt;
    }

    friend class SubSource;
};

// A file of a size known up front, read through the system: each platform supplies the read, and
// the large ranges go to `memory`.
class SystemFileSource : public ByteSource {
public:
    SystemFileSource(std::uint64_t size, std::pmr::memory_resource* memory) : size_(size), memory_(memory) {}

    [[nodiscard]] std::uint64_t Size() const final { return size_; }
    [[nodiscard]] std::pmr::memory_resource* Memory() const final { return memory_; }

private:
    std::uint64_t size_;
    std::pmr::memory_resource* memory_;
};

// Bytes already read and held, in one piece or several (a stream read in pieces of growing size):
// a range inside one piece is handed out as a view of it, one across pieces as a copy.
class HeldSource final : public ByteSource {
public:
    explicit HeldSource(std::vector<OwnedBytes> pieces, std::pmr::memory_resource* memory = std::pmr::get_default_resource(),
                        std::string_view noun = "the file");
    explicit HeldSource(OwnedBytes bytes, std::string_view noun = "the file")
        : HeldSource(std::vector<OwnedBytes>{std::move(bytes)}, std::pmr::get_default_resource(), noun)
    {
    }

    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    [[nodiscard]] std::pmr::memory_resource* Memory() const override { return memory_; }
    [[nodiscard]] std::string_view Noun() const override { return noun_; }

protected:
    std::uint64_t ReadAvailable(std::uint64_t offset, std::span<std::uint8_t> into) const override;
    [[nodiscard]] std::optional<OwnedBytes> Held(std::uint64_t offset, std::uint64_t length) const override;

private:
    // The piece that holds `offset`.
    [[nodiscard]] std::size_t PieceAt(std::uint64_t offset) const;

    std::vector<OwnedBytes> pieces_;
    std::vector<std::uint64_t> starts_;  // each piece's offset
    std::uint64_t size_ = 0;
    std::pmr::memory_resource* memory_;
    std::string_view noun_;
};

// The bytes [offset, offset + size) of another source, as a source of their own: an archive
// member, read as a file is.
class SubSource final : public ByteSource {
public:
    // The range lies inside `whole`, which outlives this source.
    SubSource(const ByteSource& whole, std::uint64_t offset, std::uint64_t size, std::string_view noun = "the member")
        : whole_(whole), offset_(offset), size_(size), noun_(noun)
    {
    }

    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    [[nodiscard]] std::pmr::memory_resource* Memory() const override { return whole_.Memory(); }
    [[nodiscard]] std::string_view Noun() const override { return noun_; }

protected:
    std::uint64_t ReadAvailable(std::uint64_t offset, std::span<std::uint8_t> into) const override
    {
        return whole_.ReadAvailable(offset_ + offset, into);
    }
    [[nodiscard]] std::optional<OwnedBytes> Held(std::uint64_t offset, std::uint64_t length) const override
    {
        return whole_.Held(offset_ + offset, length);
    }

private:
    const ByteSource& whole_;
    std::uint64_t offset_;
    std::uint64_t size_;
    std::string_view noun_;
};
