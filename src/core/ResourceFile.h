#pragma once
// Line reader over a block embedded in the program (platform/Resources.h).
//
// Lines end at CR, LF or any run of them, so blank lines vanish and a line
// never holds CR or LF. The bytes are handed out unchanged (no code-page
// conversion). A missing or empty block reads as empty. The block is
// read-only and never copied as a whole.
#include <cstdint>
#include <string>

class TResourceFile {
 public:
  explicit TResourceFile(const std::string& name);
  ~TResourceFile() = default;
  TResourceFile(const TResourceFile&) = delete;
  TResourceFile& operator=(const TResourceFile&) = delete;

  // Back to the first byte.
  void Reset();
  // The next line into Line, returning its length; 0 with Line untouched
  // when nothing remains. A line break at the cursor gives an empty Line
  // and 0, so a block that starts with one reads as empty to a caller that
  // stops at 0.
  int32_t ReadLine8(std::string& Line);

  // The block's size in bytes (0 when missing).
  int32_t Size() const { return FSize; }

 private:
  const uint8_t* FData = nullptr;
  int32_t FSize = 0;
  const uint8_t* FCursor = nullptr;
  int32_t FRemaining = 0;
};
