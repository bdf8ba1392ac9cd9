/*
 * Converts text by way of single code points: AppendUtf8 encodes one, and CodePointToCp1252
 * searches kHigh backwards. Both Windows-1252 directions ask IsAscii first, because bytes below
 * 0x80 are the same in either encoding and can be copied whole. Malformed input makes Utf8ToCp1252
 * give up, while Utf16ToUtf8 puts U+FFFD in its place and goes on.
 */
#include "core/TextCodec.h"

#include <cstdint>
#include <cstring>

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; the unassigned bytes keep
// their own value.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Does not check cp: callers must pass no surrogate and nothing above 0x10FFFF. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Windows-1252 byte for a code point, or -1.
int CodePointToCp1252(uint32_t cp) {
  // Code points 0x80..0x9F are left to the table, where only the five unassigned ones stand for
  // themselves; U+0080 therefore gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

}  // namespace

bool IsAscii(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  // Sixty-four bytes at a time, eight words or-ed together and tested
  // once (the compiler keeps them in vector registers).
  for (; i + 64 <= n; i += 64) {
    uint64_t w[8];
    // Copying avoids a misaligned read, since a view may start at any address.
    std::memcpy(w, p + i, 64);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ULL) return false;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

std::string Cp1252ToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  // Only an estimate: a byte from 0x80 up grows to two or three, so the string may still
  // reallocate.
  out.reserve(text.size() + text.size() / 8 + 16);
  for (unsigned char c : text) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else if (c < 0xA0) AppendUtf8(out, kHigh[c - 0x80]);
    else AppendUtf8(out, c);
  }
  return out;
}

bool Utf8ToCp1252(std::string_view text, std::string& out) {
  // Emptied before text is read, so text must not be a view of out.
  out.clear();
  if (IsAscii(text)) {
    out.assign(text);
    return true;
  }
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    uint32_t cp;
    size_t len;
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms are not valid UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    // Surrogates and values above 0x10FFFF need no test of their own: they have no Windows-1252
    // byte and fail here.
    int b = CodePointToCp1252(cp);
    if (b < 0) return false;
    out.push_back(static_cast<char>(b));
    i += len;
  }
  return true;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  size_t units = bytes.size() / 2;
  out.reserve(units + units / 4);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto unit = [&](size_t k) -> uint32_t {
    return bigEndian ? (uint32_t(p[2 * k]) << 8) | p[2 * k + 1] : (uint32_t(p[2 * k + 1]) << 8) | p[2 * k];
  };
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 < units) {
        uint32_t v = unit(k + 1);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
          AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          ++k;
          continue;
        }
      }
      // Only the lone high surrogate is used up; the next unit gets its own turn, so D800 0041
      // gives U+FFFD and then "A".
      AppendUtf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}
