/*
 * Builds small LLVM bitcode streams in memory and checks which function names ReadBitcodeFunctions
 * lists from them. SymbolTable lays out a table of symbols and the string table of their names,
 * Bitcode wraps both in blocks through BitWriter, and Read hands the bytes to the reader. The
 * tests then damage one part at a time. Input the reader understands but takes no names from gives
 * a reason in `unread`, while inconsistent lengths and offsets throw InputError, which RefusalOf
 * turns into text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"
#include "llvm_bitcode.h"
#include "test_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes a bitstream as LLVM does: fields least significant bit first, blocks that give their
// length in 32-bit words.
class BitWriter {
public:
    void Fixed(std::uint64_t value, unsigned width)
    {
        for (unsigned bit = 0; bit < width; ++bit, ++bits_) {
            // A new byte starts only when the last one is full, so bits_ and the size of bytes_
            // stay in step and back() is the byte being filled.
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if (((value >> bit) & 1) != 0) bytes_.back() |= static_cast<std::uint8_t>(1U << (bits_ % 8));
        }
    }
    // Writes width - 1 bits of value per chunk, lowest first, with the top bit set while more
    // follow. At width 6, 100 becomes 36 (4 plus the flag 32) and then 3, since 3 * 32 + 4 = 100.
    // Zero still takes one chunk, hence the do loop.
    void Vbr(std::uint64_t value, unsigned width)
    {
        const std::uint64_t more = std::uint64_t{1} << (width - 1);
        do {
            const std::uint64_t chunk = value & (more - 1);
            value >>= width - 1;
            Fixed(chunk | (value != 0 ? more : 0), width);
        } while (value != 0);
    }
    // The outer % 32 keeps an aligned stream as it is; without it, 32 zero bits would be added.
    void Align() { Fixed(0, static_cast<unsigned>((32 - bits_ % 32) % 32)); }
    void Raw(const Bytes& bytes)
    {
        for (const std::uint8_t byte : bytes) Fixed(byte, 8);
    }
    // A top-level block (abbreviation ids 2 bits wide there) holding one blob record through an
    // abbreviation [literal 1, blob], with `lengthSlack` words added to the length it states.
    void BlobBlock(unsigned id, const Bytes& blob, std::int64_t lengthSlack = 0)
    {
        Fixed(1, 2);  // ENTER_SUBBLOCK
        Vbr(id, 8);
        Vbr(3, 4);  // abbreviation ids 3 bits wide inside
        Align();
        const std::size_t lengthAt = bytes_.size();
        // The length is not known yet, so a zero word holds its place until the block is complete.
        // The Align before it makes lengthAt the index of a whole byte.
        Fixed(0, 32);
        const std::uint64_t start = bits_;
        Fixed(2, 3);  // DEFINE_ABBREV
        Vbr(2, 5);
        Fixed(1, 1);  // literal
        Vbr(1, 8);
        Fixed(0, 1);
        Fixed(5, 3);  // blob
        Fixed(4, 3);  // the abbreviation just defined
        Vbr(blob.size(), 6);
        Align();
        Raw(blob);
        Align();
        Fixed(0, 3);  // END_BLOCK
        Align();
        // Counts the words after the length field, up to and including the aligned END_BLOCK. A
        // one-byte blob gives 3: one for the abbreviation and record header, one for the padded
        // blob, one for the end.
        const auto words = static_cast<std::uint32_t>((bits_ - start) / 32 + lengthSlack);
        for (int byte = 0; byte < 4; ++byte) bytes_[lengthAt + byte] = static_cast<std::uint8_t>(words >> (8 * byte));
    }
    [[nodiscard]] const Bytes& Result() const { return bytes_; }

private:
    Bytes bytes_;
    std::uint64_t bits_ = 0;
};

void PutWord(Bytes& bytes, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
}

constexpr std::uint32_t Global = 1U << 10;
constexpr std::uint32_t Executable = 1U << 13;

struct IrSymbol {
    std::string name;
    std::uint32_t flags;
};

// An IR symbol table of `version` listing `symbols`, and the string table of their names.
std::pair<Bytes, Bytes> SymbolTable(const std::vector<IrSymbol>& symbols, std::uint32_t version = 3)
{
    Bytes table;
    Bytes strings;
    PutWord(table, version);
    for (int field = 0; field < 18; ++field) PutWord(table, 0);
    // The symbols' {offset, count} pair, the fourth after the version.
    const std::uint32_t first = static_cast<std::uint32_t>(table.size());
    for (int byte = 0; byte < 4; ++byte) {
        // Byte 28 is 4 for the version plus three pairs of 8 bytes; the count follows at 32. The
        // offset stored is 76 (0x4c), the size of the 19 header words, where the first symbol
        // goes.
        table[28 + byte] = static_cast<std::uint8_t>(first >> (8 * byte));
        table[32 + byte] = static_cast<std::uint8_t>(symbols.size() >> (8 * byte));
    }
    for (const IrSymbol& symbol : symbols) {
        // The offset must be taken before the name is appended: after "crc", "data" is recorded at
        // offset 3 with size 4. Each symbol takes six words, 24 bytes, with its flags in the last.
        PutWord(table, static_cast<std::uint32_t>(strings.size()));
        PutWord(table, static_cast<std::uint32_t>(symbol.name.size()));
        strings.insert(strings.end(), symbol.name.begin(), symbol.name.end());
        for (int field = 0; field < 3; ++field) PutWord(table, 0);
        PutWord(table, symbol.flags);
    }
    return {table, strings};
}

Bytes Bitcode(const std::pair<Bytes, Bytes>& tables, std::int64_t lengthSlack = 0)
{
    BitWriter writer;
    writer.Raw({'B', 'C', 0xC0, 0xDE});
    writer.BlobBlock(13, {'x'});  // another block, passed over
    // Only this block's stated length takes the slack, so a refusal it causes comes from the
    // symbol table's block.
    writer.BlobBlock(25, tables.first, lengthSlack);
    writer.BlobBlock(23, tables.second);
    return writer.Result();
}

ListedNames Read(const Bytes& bytes)
{
    const test::CopyingSource source(bytes);
    return ReadBitcodeFunctions(source);
}

std::vector<std::string> NamesOf(const ListedNames& listed)
{
    return {listed.names.begin(), listed.names.end()};
}

// Catches InputError alone, so another exception still fails the test. The text for accepted input
// matches none of the expected messages, so a missing refusal shows up as a failure.
std::string RefusalOf(const Bytes& bytes)
{
    try {
        (void)Read(bytes);
    } catch (const InputError& error) {
        return error.Message();
    }
    return "(accepted)";
}

TEST(LlvmBitcode, ListsTheGlobalFunctionsOfItsSymbolTableInOrder)
{
    // Just two entries qualify: "data" lacks Executable, "local" lacks Global, and bits 3 to 6
    // each rule out one more symbol. Hidden visibility does not, so "CRC32" stays.
    const std::vector<IrSymbol> symbols{{"crc", Global | Executable},
                                        {"data", Global},
                                        {"local", Executable},
                                        {"weak", Global | Executable | (1U << 4)},
                                        {"undefined", Global | Executable | (1U << 3)},
                                        {"common", Global | Executable | (1U << 5)},
                                        {"indirect", Global | Executable | (1U << 6)},
                                        {"CRC32", Global | Executable | 2 /* hidden */}};
    const Bytes bitcode = Bitcode(SymbolTable(symbols));
    EXPECT_EQ(NamesOf(Read(bitcode)), (std::vector<std::string>{"crc", "CRC32"}));

    // The wrapper: its header gives the bitcode's offset and size.
    Bytes wrapped;
    // The offset is 28, not 20, because 8 filler bytes follow the five header words. A reader that
    // assumed the bitcode starts right after the header would fail here.
    for (const std::uint32_t word : {0x0B17C0DEU, 0U, 20U + 8U, static_cast<std::uint32_t>(bitcode.size()), 7U}) {
        PutWord(wrapped, word);
    }
    wrapped.insert(wrapped.end(), 8, 0);
    wrapped.insert(wrapped.end(), bitcode.begin(), bitcode.end());
    EXPECT_EQ(NamesOf(Read(wrapped)), (std::vector<std::string>{"crc", "CRC32"}));
}

TEST(LlvmBitcode, SaysWhyItReadsNoNames)
{
    // Read is called directly here, so an InputError would fail the test: an unsupported version
    // has to be reported in the result.
    EXPECT_EQ(Read(Bitcode(SymbolTable({{"crc", Global | Executable}}, 2))).unread,
              "its IR symbol table has version 2, and version 3 (LLVM 14) is the one read");
    BitWriter noTable;
    noTable.Raw({'B', 'C', 0xC0, 0xDE});
    noTable.BlobBlock(8, {'m'});
    EXPECT_EQ(Read(noTable.Result()).unread, "it holds no IR symbol table (the block LLVM 5 and later write)");
}

TEST(LlvmBitcode, RefusesLengthsAndOffsetsOutsideTheirTables)
{
    auto tables = SymbolTable({{"crc", Global | Executable}});
    auto nameOutside = tables;
    // Two bytes remain of "crc", while its symbol still states a size of 3.
    nameOutside.second.resize(2);
    auto countPast = tables;
    // Changes the low byte of the symbol count from 1 to 9. Nine symbols would need 216 bytes
    // after offset 76, but the table has 24 there.
    countPast.first[32] = 9;
    Bytes blobPast = Bitcode(tables);
    // Cuts two whole words, the padded string blob and the end of its block, so that the check for
    // whole words does not refuse the stream first.
    blobPast.resize(blobPast.size() - 8);
    Bytes wrapperPast;
    for (const std::uint32_t word : {0x0B17C0DEU, 0U, 20U, 400U, 7U}) PutWord(wrapperPast, word);
    const struct {
        const char* description;
        Bytes bitcode;
        std::string message;
    } cases[] = {
        {"a name outside the string table", Bitcode(nameOutside),
         "the name of symbol 0 of the LLVM IR symbol table (3 bytes at 0x0) lies outside its string table (2 bytes)"},
        {"symbols past the table", Bitcode(countPast), "lists 9 symbols at offset 0x4c, past its end"},
        {"a block shorter than its header says", Bitcode(tables, 1), "a block whose length is not what its header says"},
        {"a stream cut inside a block", blobPast, "the LLVM bitcode holds "},
        {"a wrapper placing the bitcode past the end", wrapperPast, "places the bitcode (400 bytes at 0x14) past the end"},
        {"not whole words", Bytes{'B', 'C', 0xC0, 0xDE, 1}, "is not a whole number of 32-bit words"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.description);
        // The expected text need only occur somewhere in the message, so a case can state just the
        // part that tells its refusal from the others.
        const std::string message = RefusalOf(refused.bitcode);
        EXPECT_NE(message.find(refused.message), std::string::npos) << message;
    }
}

}  // namespace
