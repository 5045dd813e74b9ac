// The benchmark's floor: the least work that prints twinscan's report for the C locale, so that
// every figure of twinscan can be read as a distance to it. Not a tool: it checks only what it
// must not read past, knows only ASCII folding, takes the first symbol table and does not wait.
// It reads the symbol table and its string table into huge pages, makes one pass over the names
// (length and hash together), keeps one set of the names that end in "32" without it, and writes
// the report in one call. Linux only.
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

struct Name {
    std::uint32_t start;
    std::uint32_t length;
    std::uint64_t hash;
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
    std::uint64_t baseCount = 0;
    const std::uint64_t infoAt = file.is64 ? 4 : 12;
    constexpr std::uint64_t Ahead = 16;
    const Fields entries{file.is64, file.big, symbols};
    for (std::uint64_t index = 0; index < count; ++index) {
        if (index + Ahead < count) {
            const std::uint64_t ahead = (index + Ahead) * entrySize;
            const std::uint64_t start = entries.Get(ahead, 4);
            if (start < strSize) __builtin_prefetch(strings + start);
        }
        const std::uint64_t entry = index * entrySize;
        if (symbols[entry + infoAt] != 0x12) continue;
        const std::uint64_t start = entries.Get(entry, 4);
        if (start >= strSize) Fail("name outside the string table");
        Name& name = names[nameCount++];
        name.start = static_cast<std::uint32_t>(start);
        name.length = static_cast<std::uint32_t>(LengthAndHash(strings + start, name.hash));
        const std::uint8_t* end = strings + start + name.length;
        if (name.length >= 2 && end[-2] == '3' && end[-1] == '2') ++baseCount;
    }

    // The set of bases: names that end in "32", without it, by the hash of their folded bytes.
    std::uint64_t slots = 16;
    while (slots < 2 * baseCount) slots *= 2;
    auto* const set = reinterpret_cast<std::uint64_t*>(HugeBlock(slots * 16));
    auto* const setNames = reinterpret_cast<std::uint32_t*>(set + slots);
    const std::uint64_t mask = slots - 1;
    for (std::uint64_t index = 0; index < nameCount; ++index) {
        const Name& name = names[index];
        const std::uint8_t* text = strings + name.start;
        if (name.length < 2 || text[name.length - 2] != '3' || text[name.length - 1] != '2') continue;
        const std::uint64_t hash = HashOfKnownLength(text, name.length - 2);
        std::uint64_t slot = hash & mask;
        while (setNames[2 * slot + 1] != 0) slot = (slot + 1) & mask;
        set[slot] = hash;
        setNames[2 * slot] = static_cast<std::uint32_t>(index);
        setNames[2 * slot + 1] = 1;
    }

    std::string report;
    for (std::uint64_t index = 0; index < nameCount; ++index) {
        const Name& name = names[index];
        for (std::uint64_t slot = name.hash & mask; setNames[2 * slot + 1] != 0; slot = (slot + 1) & mask) {
            if (set[slot] != name.hash) continue;
            const Name& twin = names[setNames[2 * slot]];
            if (twin.length - 2 == name.length &&
                FoldedEqual(strings + twin.start, strings + name.start, name.length)) {
                report.append(reinterpret_cast<const char*>(strings + name.start), name.length).append("\r\n");
                break;
            }
        }
    }
    if (write(1, report.data(), report.size()) != static_cast<ssize_t>(report.size())) Fail("cannot write");
    return 0;
}
