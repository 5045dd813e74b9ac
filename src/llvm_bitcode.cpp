#include "llvm_bitcode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elf_format.h"
#include "errors.h"

using ELFFormat::FitsIn;
using ELFFormat::Hex;

namespace {

constexpr std::uint32_t WrapperMagic = 0x0B17C0DE;
constexpr std::uint64_t WrapperHeaderBytes = 20;  // magic, version, offset, size, CPU type
constexpr std::uint64_t MagicBytes = 4;           // "BC" C0 DE

// Abbreviation ids every block knows.
constexpr std::uint64_t EndBlock = 0;
constexpr std::uint64_t EnterSubblock = 1;
constexpr std::uint64_t DefineAbbrev = 2;
constexpr std::uint64_t UnabbreviatedRecord = 3;
constexpr std::uint64_t FirstDefinedAbbrev = 4;
constexpr std::uint64_t TopLevelAbbrevWidth = 2;

constexpr std::uint64_t StringTableBlock = 23;
constexpr std::uint64_t SymbolTableBlock = 25;
constexpr std::uint64_t BlobRecord = 1;  // the one record of both blocks

// The IR symbol table versions this tool was tested with (LLVM 14 writes 3).
constexpr std::uint32_t KnownSymbolTableVersion = 3;
// The header: a version, then {offset, size} pairs: producer, modules, comdats, symbols, ...
constexpr std::uint64_t SymbolsField = std::uint64_t{4} * 7;
constexpr std::uint64_t HeaderBytes = std::uint64_t{4} * 19;
// A symbol: its name {offset, size}, its IR name {offset, size}, a comdat index and flags.
constexpr std::uint64_t SymbolBytes = std::uint64_t{4} * 6;
constexpr std::uint64_t FlagsField = std::uint64_t{4} * 5;
constexpr std::uint32_t Undefined = 1U << 3;
constexpr std::uint32_t Weak = 1U << 4;
constexpr std::uint32_t Common = 1U << 5;
constexpr std::uint32_t Indirect = 1U << 6;
constexpr std::uint32_t Global = 1U << 10;
constexpr std::uint32_t Executable = 1U << 13;

std::uint32_t Word(ByteView bytes, std::uint64_t offset)
{
    return ELFFormat::Load32<ELFFormat::ByteOrder::LittleEndian>(bytes, offset);
}

// Reads a bitstream's fields, least significant bit first, never past its end.
class BitReader {
public:
    // `bytes` lie `origin` bytes into bitcode of `whole` bytes, which messages speak of.
    BitReader(ByteView bytes, std::uint64_t origin, std::uint64_t whole) : bytes_(bytes), origin_(origin), whole_(whole) {}

    [[nodiscard]] std::uint64_t Bit() const { return bit_; }
    [[nodiscard]] std::uint64_t BitsLeft() const { return bytes_.size() * 8 - bit_; }

    std::uint64_t Fixed(std::uint64_t width)
    {
        if (width > 64) Fail("a field " + std::to_string(width) + " bits wide");
        if (width > BitsLeft()) Fail("a field that runs past its end");
        std::uint64_t value = 0;
        for (std::uint64_t taken = 0; taken < width;) {
            const std::uint64_t inByte = bit_ % 8;
            const std::uint64_t count = std::min<std::uint64_t>(8 - inByte, width - taken);
            const std::uint64_t bits = (bytes_[bit_ / 8] >> inByte) & ((1U << count) - 1);
            value |= bits << taken;
            taken += count;
            bit_ += count;
        }
        return value;
    }

    // Chunks of `width` bits, the top bit of each saying another follows.
    std::uint64_t Vbr(std::uint64_t width)
    {
        if (width < 2 || width > 32) Fail("a variable-width field of chunks " + std::to_string(width) + " bits wide");
        const std::uint64_t more = std::uint64_t{1} << (width - 1);
        std::uint64_t value = 0;
        for (std::uint64_t shift = 0;; shift += width - 1) {
            const std::uint64_t chunk = Fixed(width);
            if (shift >= 64) Fail("a variable-width value of more than 64 bits");
            value |= (chunk & (more - 1)) << shift;
            if ((chunk & more) == 0) return value;
        }
    }

    void AlignTo32() { bit_ = std::min<std::uint64_t>((bit_ + 31) / 32 * 32, bytes_.size() * 8); }

    // Moves on by `bytes`, which must lie inside the stream.
    void Skip(std::uint64_t bytes, const std::string& what)
    {
        if (bit_ % 8 != 0 || !FitsIn(bytes_.size(), bit_ / 8, bytes)) Fail(what + " that runs past its end");
        bit_ += bytes * 8;
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw InputError("the LLVM bitcode holds " + what + " (at bit " + std::to_string(8 * origin_ + bit_) + " of " +
                         std::to_string(8 * whole_) + ")");
    }

private:
    ByteView bytes_;
    std::uint64_t origin_;
    std::uint64_t whole_;
    std::uint64_t bit_ = 0;
};

// One operand of an abbreviation.
struct AbbrevOp {
    enum class Kind { Literal, Fixed, Vbr, Array, Char6, Blob } kind;
    std::uint64_t value;  // the literal, or the width
};

// The blob of the first record of the block the reader stands in (just past its header), read
// with the abbreviations the block defines; nothing where it holds none. The reader ends past the
// block.
std::optional<ByteView> BlobOfBlock(BitReader& reader, ByteView bytes, std::uint64_t abbrevWidth)
{
    std::vector<std::vector<AbbrevOp>> abbrevs;
    std::optional<ByteView> blob;
    for (;;) {
        const std::uint64_t id = reader.Fixed(abbrevWidth);
        if (id == EndBlock) {
            reader.AlignTo32();
            return blob;
        }
        if (id == EnterSubblock) {
            (void)reader.Vbr(8);
            (void)reader.Vbr(4);
            reader.AlignTo32();
            reader.Skip(4 * reader.Fixed(32), "a block");
            continue;
        }
        if (id == DefineAbbrev) {
            std::vector<AbbrevOp> ops;
            const std::uint64_t count = reader.Vbr(5);
            for (std::uint64_t op = 0; op < count; ++op) {
                if (reader.Fixed(1) == 1) {
                    ops.push_back({AbbrevOp::Kind::Literal, reader.Vbr(8)});
                    continue;
                }
                switch (reader.Fixed(3)) {
                case 1: ops.push_back({AbbrevOp::Kind::Fixed, reader.Vbr(5)}); break;
                case 2: ops.push_back({AbbrevOp::Kind::Vbr, reader.Vbr(5)}); break;
                case 3: ops.push_back({AbbrevOp::Kind::Array, 0}); break;
                case 4: ops.push_back({AbbrevOp::Kind::Char6, 6}); break;
                case 5: ops.push_back({AbbrevOp::Kind::Blob, 0}); break;
                default: reader.Fail("an abbreviation operand of an unknown encoding");
                }
            }
            abbrevs.push_back(std::move(ops));
            continue;
        }
        if (id == UnabbreviatedRecord) {
            (void)reader.Vbr(6);
            const std::uint64_t count = reader.Vbr(6);
            for (std::uint64_t op = 0; op < count; ++op) (void)reader.Vbr(6);
            continue;
        }
        if (id - FirstDefinedAbbrev >= abbrevs.size()) reader.Fail("a record of an abbreviation it does not define");
        const std::vector<AbbrevOp>& ops = abbrevs[id - FirstDefinedAbbrev];
        const auto scalar = [&reader](const AbbrevOp& op) -> std::uint64_t {
            switch (op.kind) {
            case AbbrevOp::Kind::Literal: return op.value;
            case AbbrevOp::Kind::Fixed: return reader.Fixed(op.value);
            case AbbrevOp::Kind::Vbr: return op.value == 0 ? 0 : reader.Vbr(op.value);
            case AbbrevOp::Kind::Char6: return reader.Fixed(6);
            case AbbrevOp::Kind::Array:
            case AbbrevOp::Kind::Blob: break;
            }
            reader.Fail("an array or blob where a single value belongs");
        };
        std::optional<std::uint64_t> code;
        for (std::size_t index = 0; index < ops.size(); ++index) {
            const AbbrevOp& op = ops[index];
            if (op.kind == AbbrevOp::Kind::Array) {
                // The element's operand follows and ends the abbreviation.
                if (index + 1 >= ops.size()) reader.Fail("an array without its element");
                const AbbrevOp& element = ops[++index];
                const std::uint64_t count = reader.Vbr(6);
                // An element that takes no bits would let a count alone cost time.
                if (element.kind == AbbrevOp::Kind::Literal || element.value == 0) continue;
                for (std::uint64_t item = 0; item < count; ++item) (void)scalar(element);
            } else if (op.kind == AbbrevOp::Kind::Blob) {
                const std::uint64_t length = reader.Vbr(6);
                reader.AlignTo32();
                const std::uint64_t start = reader.Bit() / 8;
                reader.Skip(length, "a blob");
                reader.AlignTo32();
                if (!blob && code == BlobRecord) blob = bytes.subspan(start, length);
            } else {
                const std::uint64_t value = scalar(op);
                if (!code) code = value;
            }
        }
    }
}

}  // namespace

namespace {

// Where the bitcode lies in the input: all of it, or what a wrapper's header says.
struct BitcodeSpan {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

BitcodeSpan LocateBitcode(const ByteSource& input)
{
    const OwnedBytes start = ReadOwned(input, 0, std::min<std::uint64_t>(input.Size(), WrapperHeaderBytes));
    if (!FitsIn(start.size(), 0, 4) || Word(start.View(), 0) != WrapperMagic) return {0, input.Size()};
    if (start.size() < WrapperHeaderBytes) {
        throw InputError("the LLVM bitcode wrapper's header runs past the end (" + std::to_string(input.Size()) +
                         " bytes)");
    }
    const std::uint32_t offset = Word(start.View(), 8);
    const std::uint32_t size = Word(start.View(), 12);
    if (!FitsIn(input.Size(), offset, size)) {
        throw InputError("the LLVM bitcode wrapper places the bitcode (" + std::to_string(size) + " bytes at " +
                         Hex(offset) + ") past the end (" + std::to_string(input.Size()) + " bytes)");
    }
    return {offset, size};
}

// The most a top-level block's header takes: 2 bits, a 64-bit id in 8-bit chunks and a width in
// 4-bit chunks, then the length word at the next word.
constexpr std::uint64_t BlockHeaderBytes = 24;

}  // namespace

// Only the top-level blocks' headers and the two blocks read are read of the input: the modules,
// most of the bytes, are passed over by their length.
ListedNames ReadBitcodeFunctions(const ByteSource& input)
{
    const BitcodeSpan bitcode = LocateBitcode(input);
    // LLVM writes whole 32-bit words; anything else was cut or is no bitcode.
    if (bitcode.size < MagicBytes || bitcode.size % 4 != 0) {
        throw InputError("the LLVM bitcode (" + std::to_string(bitcode.size) + " bytes) is not a whole number of 32-bit "
                         "words");
    }
    ListedNames listed;
    std::optional<ByteView> symbolTable;
    std::optional<ByteView> strings;
    // The top level holds blocks only, each starting on a word; what follows the last one is
    // padding to a whole word.
    for (std::uint64_t at = MagicBytes; bitcode.size - at >= 4;) {
        const OwnedBytes header =
            ReadOwned(input, bitcode.offset + at, std::min(bitcode.size - at, BlockHeaderBytes));
        BitReader reader(header.View(), at, bitcode.size);
        if (reader.Fixed(TopLevelAbbrevWidth) != EnterSubblock) reader.Fail("something other than a block at the top level");
        const std::uint64_t block = reader.Vbr(8);
        const std::uint64_t abbrevWidth = reader.Vbr(4);
        reader.AlignTo32();
        const std::uint64_t words = reader.Fixed(32);
        const std::uint64_t body = at + reader.Bit() / 8;
        if (words > (bitcode.size - body) / 4) reader.Fail("a block that runs past its end");
        at = body + 4 * words;
        if ((block != SymbolTableBlock || symbolTable) && (block != StringTableBlock || strings)) continue;
        if (abbrevWidth == 0) reader.Fail("a block whose abbreviations are 0 bits wide");
        const OwnedBytes contents = ReadOwned(input, bitcode.offset + body, 4 * words);
        BitReader blockReader(contents.View(), body, bitcode.size);
        const std::optional<ByteView> blob = BlobOfBlock(blockReader, contents.View(), abbrevWidth);
        if (blockReader.Bit() != 32 * words) blockReader.Fail("a block whose length is not what its header says");
        (block == SymbolTableBlock ? symbolTable : strings) = blob;
        listed.tables.push_back(contents);
    }
    if (!symbolTable) return {{}, {}, "it holds no IR symbol table (the block LLVM 5 and later write)"};
    const ByteView table = *symbolTable;
    const ByteView names = strings.value_or(ByteView());
    if (table.size() < 4) throw InputError("the LLVM IR symbol table (" + std::to_string(table.size()) + " bytes) has no version");
    const std::uint32_t version = Word(table, 0);
    if (version != KnownSymbolTableVersion) {
        return {{}, {}, "its IR symbol table has version " + std::to_string(version) + ", and version " +
                            std::to_string(KnownSymbolTableVersion) + " (LLVM 14) is the one read"};
    }
    if (table.size() < HeaderBytes) {
        throw InputError("the LLVM IR symbol table (" + std::to_string(table.size()) + " bytes) is shorter than its header (" +
                         std::to_string(HeaderBytes) + " bytes)");
    }
    const std::uint64_t first = Word(table, SymbolsField);
    const std::uint64_t count = Word(table, SymbolsField + 4);
    if (first > table.size() || count > (table.size() - first) / SymbolBytes) {
        throw InputError("the LLVM IR symbol table (" + std::to_string(table.size()) + " bytes) lists " +
                         std::to_string(count) + " symbols at offset " + Hex(first) + ", past its end");
    }
    for (std::uint64_t symbol = 0; symbol < count; ++symbol) {
        const std::uint64_t at = first + symbol * SymbolBytes;
        const std::uint32_t flags = Word(table, at + FlagsField);
        const bool function = (flags & Global) != 0 && (flags & Executable) != 0 &&
                              (flags & (Undefined | Weak | Common | Indirect)) == 0;
        if (!function) continue;
        const std::uint64_t nameOffset = Word(table, at);
        const std::uint64_t nameSize = Word(table, at + 4);
        if (!FitsIn(names.size(), nameOffset, nameSize)) {
            throw InputError("the name of symbol " + std::to_string(symbol) + " of the LLVM IR symbol table (" +
                             std::to_string(nameSize) + " bytes at " + Hex(nameOffset) +
                             ") lies outside its string table (" + std::to_string(names.size()) + " bytes)");
        }
        listed.names.emplace_back(reinterpret_cast<const char*>(names.data() + nameOffset), nameSize);
    }
    return listed;
}
