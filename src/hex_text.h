#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends a byte as two hexadecimal digits: upper case where bytes are shown as a dump shows them,
// lower case in a "\x" escape.
inline void AppendHexByte(std::string& text, std::uint8_t byte, bool upperCase)
{
    const std::string_view digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
}
