#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "elf_format.h"
#include "file_image.h"

namespace test {

// The image the tool reads a regular file into, as the scan sees it: it holds the file's bytes
// only where they were loaded, a poison value elsewhere and again wherever memory was given back,
// so that a read of a byte the scan did not load shows; and it is exactly sized, so that the
// sanitizers catch any read past the end. Neither copied nor moved: its loader refers to it.
class LoadedImage {
public:
    static constexpr std::uint8_t Poison = 0xA5;

    explicit LoadedImage(const std::vector<std::uint8_t>& bytes) : source_(bytes), held_(new std::uint8_t[bytes.size()])
    {
        std::fill_n(held_.get(), bytes.size(), Poison);
        image_.data = held_.get();
        image_.size = bytes.size();
        image_.load = [this](std::uint64_t offset, std::uint64_t length) {
            EXPECT_TRUE(ELFFormat::FitsInImage(image_.View(), offset, length)) << offset << " + " << length;
            std::copy_n(source_.begin() + static_cast<std::ptrdiff_t>(offset), length, held_.get() + offset);
        };
        image_.giveBack = [this](std::uint64_t offset, std::uint64_t length) {
            std::fill_n(held_.get() + offset, std::min<std::uint64_t>(length, image_.size - offset), Poison);
        };
    }
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    [[nodiscard]] const FileImage& Image() const { return image_; }

private:
    std::vector<std::uint8_t> source_;
    std::unique_ptr<std::uint8_t[]> held_;
    FileImage image_;
};

}  // namespace test
