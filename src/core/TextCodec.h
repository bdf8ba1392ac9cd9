#pragma once
// Text conversions between the in-memory UTF-8 and the encodings of files:
// Windows-1252 ("ANSI") and UTF-16.
#include <string>
#include <string_view>

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters
// U+0081.. of the same value, so every byte sequence survives a round trip.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252. False (out then undefined) when the text holds a
// character the code page cannot represent, or is not valid UTF-8.
bool Utf8ToCp1252(std::string_view text, std::string& out);

// UTF-16 code units (little- or big-endian byte order) to UTF-8. A lone or
// misplaced surrogate becomes U+FFFD; an odd last byte is ignored.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// True when every byte is below 0x80.
bool IsAscii(std::string_view text);
