/*
 * Converts text between UTF-16 and WTF-8, one code point at a time. Towards bytes, a surrogate
 * pair is joined into one code point, and a unit without a partner is encoded alone. Towards
 * UTF-16, each sequence is checked while it is decoded, then split into a pair where it lies above
 * U+FFFF. Malformed bytes are no error: each becomes U+FFFD and decoding resumes at the next byte.
 */
#include "wide_text.h"

#include <cstddef>
#include <utility>

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Lets surrogates through the three-byte branch, which strict UTF-8 would refuse; unpaired ones
// survive because of it.
void AppendUtf8(std::string& text, char32_t code)
{
    const auto byte = [&text](char32_t value) { text.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

void AppendUtf16(std::u16string& text, char32_t code)
{
    if (code < 0x10000) {
        text.push_back(static_cast<char16_t>(code));
    } else {
        // DecodeAt's ceiling of 0x10FFFF keeps this within 20 bits, ten for each half: U+1F600
        // gives 0xF600, hence D83D DE00.
        const char32_t offset = code - 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
}

// The code point of the sequence at `index`, and its length; {U+FFFD, 1} for a byte that starts
// no well-formed sequence. Surrogates are accepted as WTF-8 writes them.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t index)
{
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) return {lead, 1};
    // The sequence's length, the payload bits of its lead byte, and the least code point it may
    // hold (a longer sequence for a smaller one is overlong).
    struct Form {
        std::size_t length;
        char32_t leadBits;
        char32_t least;
    };
    Form form{};
    // C0 and C1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        form = {2, lead & 0x1FU, 0x80};
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        form = {3, lead & 0x0FU, 0x800};
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        form = {4, lead & 0x07U, 0x10000};
    } else {
        return {ReplacementCharacter, 1};
    }
    const std::size_t length = form.length;
    char32_t code = form.leadBits;
    // Must precede the loop, which reads up to length - 1 bytes past the lead.
    if (text.size() - index < length) return {ReplacementCharacter, 1};
    for (std::size_t offset = 1; offset < length; ++offset) {
        const auto continuation = static_cast<unsigned char>(text[index + offset]);
        if ((continuation & 0xC0) != 0x80) return {ReplacementCharacter, 1};
        code = (code << 6) | (continuation & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below 0x800, so it is refused; F4 90 80 80 gives 0x110000, past
    // the last code point.
    if (code < form.least || code > 0x10FFFF) return {ReplacementCharacter, 1};
    return {code, length};
}

}  // namespace

std::string Wtf8FromUtf16(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char32_t unit = text[index];
        if (IsHighSurrogate(unit) && index + 1 < text.size() && IsLowSurrogate(text[index + 1])) {
            AppendUtf8(result, 0x10000 + ((unit - 0xD800) << 10) + (text[index + 1] - 0xDC00));
            ++index;
        } else {
            AppendUtf8(result, unit);
        }
    }
    return result;
}

std::u16string Utf16FromWtf8(std::string_view text)
{
    std::u16string result;
    // Enough for the whole result, as no sequence yields more units than it has bytes.
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        const auto [code, length] = DecodeAt(text, index);
        AppendUtf16(result, code);
        index += length;
    }
    return result;
}
