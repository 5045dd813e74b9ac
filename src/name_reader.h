#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "name_digests.h"
#include "name_comparison.h"
#include "name_list.h"

// Hands over one name and its place in the list; the view lasts only the call.
using NameVisitor = std::function<void(std::size_t index, std::string_view name)>;

// The global function names of an input as the report reads them: a list whose bytes are all
// held, or a file's names of which only a few are held and the others are read again from the file
// when the report asks for them. Names are numbered in the order they are cheapest to read (a
// file's in string-table order); each keeps its place in symbol-table order, which the report's
// lines follow.
class NameReader {
public:
    NameReader() = default;
    NameReader(const NameReader&) = delete;
    NameReader& operator=(const NameReader&) = delete;
    virtual ~NameReader() = default;

    [[nodiscard]] virtual std::size_t Count() const = 0;
    // The place in symbol-table order of the name numbered `index`.
    [[nodiscard]] virtual std::size_t PlaceOf(std::size_t index) const = 0;
    // Where the names' memory came from, suited to blocks as large as their lists.
    [[nodiscard]] virtual std::pmr::memory_resource* Memory() const = 0;
    // What was learnt of each name while it was first read, where it was.
    [[nodiscard]] virtual const NameDigests* Digests() const = 0;
    // Hands `visit` the names at `indices` (ascending, each below Count()), in whatever order they
    // are cheapest to read. Throws InputError where a name is no longer what it was when first read.
    virtual void Visit(std::span<const std::size_t> indices, const NameVisitor& visit) const = 0;
    // Every name, as Visit does.
    virtual void VisitAll(const NameVisitor& visit) const = 0;
};

// The digests of the names under `comparison`, for names gathered without them or a comparison that
// does not fold ASCII as the gathering does: one pass over the names.
inline NameDigests DigestNames(const NameReader& names, const NameComparison& comparison,
                               const FastHash& fingerprintHash)
{
    NameDigests digests(fingerprintHash, names.Memory());
    digests.fingerprints.resize(names.Count());
    std::string key;
    names.VisitAll([&](std::size_t index, std::string_view name) {
        digests.fingerprints[index] = FingerprintOfKey(comparison, fingerprintHash, name, key);
        if (name.ends_with("32")) {
            digests.endingIn32.push_back(index);
            digests.endingIn32Bytes += name.size();
        }
        if (std::any_of(name.begin(), name.end(), [](char byte) { return (byte & 0x80) != 0; })) {
            digests.notAscii.push_back(index);
        }
    });
    // Names may come in any order; the lists are in list order.
    std::sort(digests.endingIn32.begin(), digests.endingIn32.end());
    std::sort(digests.notAscii.begin(), digests.notAscii.end());
    return digests;
}

// Names whose bytes are all held: a library's, copied out of its members, or a list given whole,
// numbered in list order.
class HeldNames final : public NameReader {
public:
    // `names` are views of `text`, which these keep.
    HeldNames(OwnedBytes text, NameList names, std::optional<NameDigests> digests = std::nullopt)
        : text_(std::move(text)), names_(std::move(names)), digests_(std::move(digests))
    {
    }

    [[nodiscard]] const NameList& List() const { return names_; }

    [[nodiscard]] std::size_t Count() const override { return names_.size(); }
    [[nodiscard]] std::size_t PlaceOf(std::size_t index) const override { return index; }
    [[nodiscard]] std::pmr::memory_resource* Memory() const override { return names_.resource(); }
    [[nodiscard]] const NameDigests* Digests() const override { return digests_ ? &*digests_ : nullptr; }
    void Visit(std::span<const std::size_t> indices, const NameVisitor& visit) const override
    {
        for (const std::size_t index : indices) visit(index, names_[index]);
    }
    void VisitAll(const NameVisitor& visit) const override
    {
        for (std::size_t index = 0; index < names_.size(); ++index) visit(index, names_[index]);
    }

private:
    OwnedBytes text_;
    NameList names_;
    std::optional<NameDigests> digests_;
};
