#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "elf_format.h"

// An ELF file's section header table, read once: every question about the file's sections is
// asked of this. The table is read only once it is known to lie inside the file, so that its
// fields can be read with no further check.
class ElfSections {
public:
    // Resolves the section count (extended numbering keeps it in section header 0 when e_shnum is
    // 0) and reads the headers. `whole` is what messages call the input: "the file", or "the
    // member" of an archive. Throws InputError when the table runs past the end of the file.
    ElfSections(const ByteSource& file, const ELFFormat::FileHeader& header, std::string_view whole,
                std::pmr::memory_resource* memory);

    [[nodiscard]] const ByteSource& File() const { return file_; }
    [[nodiscard]] const ELFFormat::FileHeader& Header() const { return header_; }
    [[nodiscard]] std::string_view Whole() const { return whole_; }

    // How many sections the file says it has, and how many of their headers are distinct: with a
    // stride (e_shentsize) of 0 every header is the one at e_shoff.
    [[nodiscard]] std::uint64_t Count() const { return count_; }
    [[nodiscard]] std::uint64_t DistinctCount() const { return distinctCount_; }

    // Fields of section header `index`, which is below Count().
    [[nodiscard]] std::uint32_t Name(std::uint64_t index) const;
    [[nodiscard]] std::uint32_t Type(std::uint64_t index) const;
    [[nodiscard]] std::uint32_t Link(std::uint64_t index) const;
    [[nodiscard]] std::uint64_t Offset(std::uint64_t index) const;
    [[nodiscard]] std::uint64_t Size(std::uint64_t index) const;
    [[nodiscard]] std::uint64_t EntrySize(std::uint64_t index) const;

    // The section's contents, once it is known to lie inside the file; `what` names it in the
    // message when it does not ("symbol table (section 3)").
    [[nodiscard]] OwnedBytes Contents(std::uint64_t index, const std::string& what) const;
    // Throws InputError unless section `index` lies inside the file.
    void CheckInsideFile(std::uint64_t index, const std::string& what) const;

    // The section names' table (e_shstrndx), read whole; empty where the file has none or it
    // lies outside the file.
    [[nodiscard]] OwnedBytes SectionNames() const;
    // The name of section `index` in that table: empty where sh_name lies outside it; up to its
    // zero byte, or the table's end.
    [[nodiscard]] std::string_view NameOf(const OwnedBytes& sectionNames, std::uint64_t index) const;
    // Whether a section's name in `sectionNames` (SectionNames()) starts with `prefix`.
    [[nodiscard]] bool AnyNameStartsWith(const OwnedBytes& sectionNames, std::string_view prefix) const;

private:
    [[nodiscard]] std::uint64_t HeaderAt(std::uint64_t index) const { return index * stride_; }
    [[nodiscard]] std::uint64_t Word(std::uint64_t index, std::uint64_t field) const;

    const ByteSource& file_;
    ELFFormat::FileHeader header_;
    std::string_view whole_;
    std::pmr::memory_resource* memory_;
    std::uint64_t count_ = 0;
    std::uint64_t stride_ = 0;
    std::uint64_t distinctCount_ = 0;
    OwnedBytes table_;
};
