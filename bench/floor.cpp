// The benchmark's floor: the least work that prints twinscan's report for the C locale, so that
// every figure of twinscan can be read as a distance to it. Not a tool: it checks only what it
// must not read past, knows only ASCII folding, takes the first symbol table and does not wait.
// It reads the symbol table and its string table into huge pages and makes one pass over the
// symbols, reading each name once (length and hash together, both cache lines of the name fetched
// 16 symbols ahead) and keeping 8 bytes per name: a 32-bit hash and st_name. The bases of the
// names that end in "32" go into a bit filter and a small set; one sequential pass over the
// records finds the candidates, each checked byte by byte; the report is written in one call.
// Linux only.
//
//     floor FILE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t HugePage = std::uint64_t{2} << 20;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "floor: %s\n", what);
    std::exit(1);
}

// Memory in whole huge pages: a fresh 4 KiB page costs far more to fault in.
std::uint8_t* HugeBlock(std::uint64_t bytes)
{
    const std::uint64_t rounded = (bytes + HugePage - 1) / HugePage * HugePage + HugePage;
    void* region = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) Fail("out of memory");
    auto address = reinterpret_cast<std::uintptr_t>(region);
    address = (address + HugePage - 1) / HugePage * HugePage;
    madvise(reinterpret_cast<void*>(address), rounded - HugePage, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(address);
}

void ReadAt(int fd, std::uint8_t* into, std::uint64_t offset, std::uint64_t length)
{
    while (length != 0) {
        const ssize_t got = pread(fd, into, length, static_cast<off_t>(offset));
        if (got <= 0) Fail("cannot read");
        into += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
}

struct Fields {
    bool is64;
    bool big;
    const std::uint8_t* base;
    std::uint64_t Get(std::uint64_t offset, int width) const
    {
        std::uint64_t value = 0;
        for (int index = 0; index < width; ++index) {
            const std::uint64_t byte = base[offset + static_cast<std::uint64_t>(index)];
            value |= byte << (8 * (big ? width - 1 - index : index));
        }
        return value;
    }
};

std::uint64_t Load64(const std::uint8_t* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

std::uint64_t Lower(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const std::uint64_t low7 = word & ~high;
    const std::uint64_t capitals = (low7 + (0x80 - 'A') * ones) & ~(low7 + (0x80 - 'Z' - 1) * ones) & ~word & high;
    return word | (capitals >> 2);
}

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(hash ^ word) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// One pass: the length up to the zero byte and the folded hash, a word at a time.
std::uint64_t LengthAndHash(const std::uint8_t* name, std::uint64_t& hashOut)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    std::uint64_t hash = 0;
    for (std::uint64_t at = 0;; at += 8) {
        const std::uint64_t word = Load64(name + at);
        const std::uint64_t zeros = (word - ones) & ~word & high;
        if (zeros != 0) {
            const std::uint64_t tail = static_cast<std::uint64_t>(__builtin_ctzll(zeros)) / 8;
            const std::uint64_t length = at + tail;
            if (tail != 0) hash = Mix(hash, Lower(word) & (~std::uint64_t{0} >> (8 * (8 - tail))));
            hashOut = Mix(hash, length);
            return length;
        }
        hash = Mix(hash, Lower(word));
    }
}

// The hash LengthAndHash gives a name of this length, for a name with its "32" cut off.
std::uint64_t HashOfKnownLength(const std::uint8_t* text, std::uint64_t length)
{
    std::uint64_t hash = 0;
    std::uint64_t at = 0;
    for (; at + 8 <= length; at += 8) hash = Mix(hash, Lower(Load64(text + at)));
    if (at < length) hash = Mix(hash, Lower(Load64(text + at)) & (~std::uint64_t{0} >> (8 * (8 - (length - at)))));
    return Mix(hash, length);
}

bool FoldedEqual(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t length)
{
    for (std::uint64_t at = 0; at < length; ++at) {
        std::uint8_t x = a[at];
        std::uint8_t y = b[at];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// What is kept of each name: its hash and where it starts.
struct Name {
    std::uint32_t hash;
    std::uint32_t start;
};

// A base: a name that ends in "32", without the suffix.
struct Base {
    std::uint32_t hash;
    std::uint32_t start;
    std::uint32_t length;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) Fail("usage: floor FILE");
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) Fail("cannot open");
    std::uint8_t header[64] = {};
    ReadAt(fd, header, 0, 64);
    Fields file{header[4] == 2, header[5] == 2, header};
    const std::uint64_t shoff = file.Get(file.is64 ? 0x28 : 32, file.is64 ? 8 : 4);
    const std::uint64_t shentsize = file.Get(file.is64 ? 0x3A : 46, 2);
    const std::uint64_t shnum = file.Get(file.is64 ? 0x3C : 48, 2);
    std::vector<std::uint8_t> table(shentsize * shnum);
    ReadAt(fd, table.data(), shoff, table.size());
    const Fields sections{file.is64, file.big, table.data()};
    const int word = file.is64 ? 8 : 4;
    const auto field = [&](std::uint64_t index, std::uint64_t offset32, std::uint64_t offset64, int width) {
        return sections.Get(index * shentsize + (file.is64 ? offset64 : offset32), width);
    };
    std::uint64_t symtab = 0;
    while (symtab < shnum && field(symtab, 4, 4, 4) != 2) ++symtab;
    if (symtab == shnum) return 0;
    const std::uint64_t symOffset = field(symtab, 16, 24, word);
    const std::uint64_t symSize = field(symtab, 20, 32, word);
    const std::uint64_t entrySize = field(symtab, 36, 56, word);
    const std::uint64_t link = field(symtab, 24, 40, 4);
    const std::uint64_t strOffset = field(link, 16, 24, word);
    const std::uint64_t strSize = field(link, 20, 32, word);

    std::uint8_t* const symbols = HugeBlock(symSize + strSize + 16);
    std::uint8_t* const strings = symbols + symSize;
    ReadAt(fd, symbols, symOffset, symSize);
    ReadAt(fd, strings, strOffset, strSize);

    const std::uint64_t count = symSize / entrySize;
    auto* const names = reinterpret_cast<Name*>(HugeBlock(count * sizeof(Name)));
    std::uint64_t nameCount = 0;
    std::vector<std::uint32_t> endingIn32;
    const std::uint64_t infoAt = file.is64 ? 4 : 12;
    constexpr std::uint64_t Ahead = 16;
    const Fields entries{file.is64, file.big, symbols};
    for (std::uint64_t index = 0; index < count; ++index) {
        if (index + Ahead < count) {
            const std::uint64_t ahead = (index + Ahead) * entrySize;
            const std::uint64_t start = entries.Get(ahead, 4);
            if (symbols[ahead + infoAt] == 0x12 && start < strSize) {
                __builtin_prefetch(strings + start);
                __builtin_prefetch(strings + start + 40);
            }
        }
        const std::uint64_t entry = index * entrySize;
        if (symbols[entry + infoAt] != 0x12) continue;
        const std::uint64_t start = entries.Get(entry, 4);
        if (start >= strSize) Fail("name outside the string table");
        std::uint64_t hash = 0;
        const std::uint64_t length = LengthAndHash(strings + start, hash);
        const std::uint8_t* end = strings + start + length;
        if (length >= 2 && end[-2] == '3' && end[-1] == '2') endingIn32.push_back(static_cast<std::uint32_t>(nameCount));
        names[nameCount++] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(start)};
    }

    // The bases, by the hash of their folded bytes: a bit filter answers most names from the
    // cache, and a small set of hashes the rest.
    std::uint64_t slots = 16;
    while (slots < 2 * endingIn32.size()) slots *= 2;
    const std::uint64_t filterBits = 32 * slots;
    std::vector<std::uint64_t> filter(filterBits / 64);
    std::vector<Base> set(slots, Base{0, 0, ~std::uint32_t{0}});
    const std::uint64_t mask = slots - 1;
    for (const std::uint32_t index : endingIn32) {
        const std::uint32_t start = names[index].start;
        const auto length = static_cast<std::uint32_t>(std::strlen(reinterpret_cast<const char*>(strings + start)) - 2);
        const auto hash = static_cast<std::uint32_t>(HashOfKnownLength(strings + start, length) >> 32);
        filter[(hash & (filterBits - 1)) / 64] |= std::uint64_t{1} << (hash % 64);
        std::uint64_t slot = hash & mask;
        while (set[slot].length != ~std::uint32_t{0}) slot = (slot + 1) & mask;
        set[slot] = {hash, start, length};
    }

    std::string report;
    for (std::uint64_t index = 0; index < nameCount; ++index) {
        const Name name = names[index];
        if ((filter[(name.hash & (filterBits - 1)) / 64] & (std::uint64_t{1} << (name.hash % 64))) == 0) continue;
        const auto* text = reinterpret_cast<const char*>(strings + name.start);
        const std::uint64_t length = std::strlen(text);
        for (std::uint64_t slot = name.hash & mask; set[slot].length != ~std::uint32_t{0}; slot = (slot + 1) & mask) {
            const Base& base = set[slot];
            if (base.hash != name.hash || base.length != length) continue;
            if (FoldedEqual(strings + base.start, strings + name.start, length)) {
                report.append(text, length).append("\r\n");
                break;
            }
        }
    }
    if (write(1, report.data(), report.size()) != static_cast<ssize_t>(report.size())) Fail("cannot write");
    return 0;
}
