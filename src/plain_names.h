#pragma once

#include "name_comparison.h"
#include "name_reader.h"

// Names made only of "plain" bytes: ASCII bytes whose names the locale compares exactly as their
// ASCII case foldings compare. Nearly every symbol name is plain in every locale, and plain
// names can be folded and hashed eight bytes at a time instead of through the locale's keys.

// Every byte that occurs in the names.
ByteSet BytesOfNames(const NameReader& names);

// True when, under `comparison`, names made only of the bytes in `used` and the digits of "32"
// are equal exactly when their ASCII case foldings are. Proven from the comparison's own keys
// rather than assumed, since a locale may ignore a byte (a control byte; a hyphen in word sort),
// join two letters into one (a contraction, as "cs" in Hungarian), or fold a letter out of ASCII
// (Turkish 'I'). It holds when each byte's key is its folding's key and names a class of its own
// at the first level, all those first levels of one length, and every pair of bytes keys as the
// two keys composed (KeyLayout): a locale puts no character across a pair, and a longer
// contraction holds a two-letter one.
bool FoldsLikeAscii(const NameComparison& comparison, ByteSet used);
