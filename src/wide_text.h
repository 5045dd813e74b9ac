#pragma once

#include <string>
#include <string_view>

// Windows names files in UTF-16, where a name may hold a surrogate without its pair. The program
// carries such text in 8-bit strings as WTF-8: UTF-8 that also writes an unpaired surrogate as
// three bytes, so that every UTF-16 string, and so every path, survives the round trip.

std::string Wtf8FromUtf16(std::u16string_view text);

// The inverse of Wtf8FromUtf16. Bytes that form no character become U+FFFD.
std::u16string Utf16FromWtf8(std::string_view text);
