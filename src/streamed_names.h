#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "elf_sections.h"
#include "keyed_hash.h"
#include "name_digests.h"
#include "name_list.h"
#include "name_reader.h"
#include "name_scan.h"
#include "symbol_scan.h"

// An ELF file's global function names, learnt in one pass over its string table in table order,
// through one reused window: each name's place, start and fingerprint, and the bytes of only
// the names the report reads whatever happens (those ending in "32", those beyond ASCII). The
// others are read again, few and in table order, when the report asks for them. A run's memory
// follows the functions, not the string table, which is mostly other symbols' names. Names are
// numbered in the order the windows meet them: window by window, symbol-table order within each.
class StreamedNames final : public NameReader {
public:
    // Which names keep their bytes: those the report needs, or every name (a library member's,
    // copied out as soon as its scan ends). A string table that fits in one window is held, every
    // name a view of it; every name is kept too where the global functions' names are a sixteenth
    // of the table or less (an unstripped program's): a second read would cost more than the bytes.
    enum class Keep { ReportNeeds, Every };

    // How much of the string table is read at a time: small enough to stay in the cache while
    // the names in it are read in any order, large enough that the calls are few. A window size
    // given is rounded down to a power of two; a table held is one window.
    static constexpr std::uint64_t DefaultWindowBytes = std::uint64_t{256} << 10;
    // A string table of at most this many bytes is read whole and held, every name a view of it:
    // reading it through a window, and again for the report, costs more than its memory.
    static constexpr std::uint64_t DefaultHoldTableBytes = std::uint64_t{4} << 20;

    struct Options {
        Keep keep = Keep::ReportNeeds;
        FastHash fingerprintHash = FastHash(0);  // the hash of the report's fingerprints
        bool noteBytes = false;                  // whether the digests note the bytes the names hold
        std::uint64_t windowBytes = DefaultWindowBytes;
        std::uint64_t holdTableBytes = DefaultHoldTableBytes;
    };

    // Throws InputError where a name starts past its string table, has no zero byte before its
    // end, is too long, or the names exceed `bound`: the message of the first such symbol in
    // symbol-table order. `sections.File()` outlives this, which reads it again.
    StreamedNames(const ElfSections& sections, const SymbolTableLocation& symbols, std::pmr::memory_resource* memory,
                  NameBytesBound& bound, const Options& options);

    [[nodiscard]] std::size_t Count() const override { return starts_.size(); }
    [[nodiscard]] std::size_t PlaceOf(std::size_t index) const override
    {
        return holdsTable_ ? index : places_[index];
    }
    [[nodiscard]] std::pmr::memory_resource* Memory() const override { return memory_; }
    [[nodiscard]] const NameDigests* Digests() const override { return &digests_; }
    void Visit(std::span<const std::size_t> indices, const NameVisitor& visit) const override;
    void VisitAll(const NameVisitor& visit) const override;

    // Every name in symbol-table order, as views of the bytes kept; only where every name was kept.
    [[nodiscard]] NameList KeptList() const;

private:
    void FirstPass(const ElfSections& sections, const SymbolTableLocation& symbols, NameBytesBound& bound);
    // Notes what the report needs of the next name, and keeps its bytes where it may need them.
    // `room` bytes may be read from the name's start.
    void Record(std::uint32_t index, std::string_view name, std::uint64_t room, bool ascii, std::uint64_t foldedHash);
    // Notes each byte of a name, and now and then which identifier bytes have been seen.
    void NoteBytes(std::string_view name);
    // The rest of what Record does, for the few names that need more than their fingerprint: the
    // lists a name is on, and its bytes kept.
    void Note(std::uint32_t index, std::string_view name, bool endsInSuffix, bool beyondAscii);
    // Keeps the bytes of a name, which the report needs for certain where `needed`.
    void Keep(std::uint32_t index, std::string_view name, bool needed);
    [[nodiscard]] std::string_view KeptName(std::uint32_t keptStart) const;
    // Where the name numbered `index` starts, and the name, where every name is held or kept.
    [[nodiscard]] const char* StartOf(std::size_t index) const;
    [[nodiscard]] std::string_view NameOf(std::size_t index) const;
    // Drops the kept names the report does not read for certain, and keeps no more such names.
    void KeepOnlyWhatTheReportNeeds();
    // Reads the names at `indices` (ascending, none kept), or every name not kept, again, each
    // checked against the first read.
    void ReadAgain(std::optional<std::span<const std::uint32_t>> indices, const NameVisitor& visit) const;

    const ByteSource& file_;
    std::uint64_t tableOffset_;
    std::uint64_t tableSize_;
    unsigned windowShift_;       // windows are a power of two bytes long, so that a name's is a shift away
    std::uint64_t windowBytes_;
    bool holdsTable_;            // the table is small and read whole, in one window that stays
    OwnedBytes table_;           // that table, once read
    std::pmr::memory_resource* memory_;
    bool keepEvery_;                // every name is kept so far
    std::uint64_t keepEveryBytes_;  // the most the kept names may take while every one is kept
    std::array<bool, 256> bytesSeen_{};  // where the bytes are noted
    // The ASCII letters, digits and '_' among them, once all but a few are.
    std::optional<IdentifierBytes> seenIdentifierBytes_;
    std::uint32_t namesNotedByBytes_ = 0;
    std::pmr::vector<std::uint32_t> places_;   // each name's place in symbol-table order, unless held
    std::pmr::vector<std::uint32_t> starts_;   // each name's st_name
    NameDigests digests_;                      // each name's fingerprint under ASCII folding, and more
    // The kept names, each followed by a zero byte: a string, whose bytes are copied as blocks.
    std::pmr::string keptText_;
    // Where each kept name starts in keptText_: for every name where every name is kept, else for
    // the names keptIndices_ (ascending) lists.
    std::pmr::vector<std::uint32_t> keptStarts_;
    std::pmr::vector<std::uint32_t> keptIndices_;
};
