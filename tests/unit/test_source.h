#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "byte_source.h"
#include "elf_format.h"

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

protected:
    std::uint64_t ReadAvailable(std::uint64_t offset, std::span<std::uint8_t> into) const override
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

}  // namespace test
