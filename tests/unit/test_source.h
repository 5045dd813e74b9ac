#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "byte_source.h"
#include "elf_format.h"
#include "elf_sections.h"
#include "streamed_names.h"
#include "symbol_scan.h"
#include "test_names.h"

namespace test {

// A file as the scan sees a regular file: ranges handed out on request, each copied into an
// exactly sized block of its own, so that the sanitizers catch a read past any range the scan was
// given. Counts the reads and the bytes read.
class CopyingSource final : public ByteSource {
public:
    explicit CopyingSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    [[nodiscard]] std::uint64_t Size() const override { return bytes_.size(); }
    [[nodiscard]] std::uint64_t Reads() const { return reads_; }
    [[nodiscard]] std::uint64_t BytesRead() const { return bytesRead_; }

    std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const override
    {
        EXPECT_TRUE(ELFFormat::FitsIn(bytes_.size(), offset, into.size())) << offset << " + " << into.size();
        std::memcpy(into.data(), bytes_.data() + offset, into.size());
        ++reads_;
        bytesRead_ += into.size();
        return into.size();
    }

private:
    std::vector<std::uint8_t> bytes_;
    mutable std::uint64_t reads_ = 0;
    mutable std::uint64_t bytesRead_ = 0;
};

// One ELF file scanned as the tool scans a file given on the command line: where its tables lie,
// and its global function names.
struct ScannedFile {
    SymbolTableLocation symbols;
    std::unique_ptr<StreamedNames> collected;

    [[nodiscard]] std::vector<std::string> Names() const { return Strings(*collected); }
};

// `windowBytes` small makes a small file's string table take several windows: a table is held
// whole, as a small one is, only where the windows are left as they are.
inline ScannedFile ScanFile(const ByteSource& file, const FastHash& fingerprintHash = FastHash(0),
                            std::uint64_t windowBytes = StreamedNames::DefaultWindowBytes)
{
    const OwnedBytes start = ReadStart(file, ELFFormat::FileHeaderBytes);
    const ElfSections sections(file, ELFFormat::ReadFileHeader(start.View()), "the file", std::pmr::get_default_resource());
    const SymbolTableLocation symbols = ScanSections(sections);
    NameBytesBound bound(file.Size());
    const StreamedNames::Options options{
        .fingerprintHash = fingerprintHash,
        .windowBytes = windowBytes,
        .holdTableBytes = windowBytes == StreamedNames::DefaultWindowBytes ? StreamedNames::DefaultHoldTableBytes : 0};
    return {symbols, std::make_unique<StreamedNames>(sections, symbols, std::pmr::get_default_resource(), bound, options)};
}

}  // namespace test
