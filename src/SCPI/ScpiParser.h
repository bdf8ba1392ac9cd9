#pragma once
// The SCPI command table and header matching.
//
// A program message is cut into units at ";" outside quotes; each unit's
// header is compared with the command patterns in table order, and the
// first pattern that matches the header and accepts the parameters gives
// the command code. Later units of a message may leave out the common start
// of their header: the header path of the message is put in front of them.
//
// Pattern syntax: mnemonics joined by ":"; upper-case letters and digits are
// the short form, the lower-case letters after them complete the long form;
// "#" a numeric suffix (at most three); "[:NODE]" an optional node; a final
// "?" a query; a leading "*" a common command.
#include <cstdint>
#include <string>
#include <string_view>

#include "SCPI/ScpiParameters.h"

// What a command does to the program (the kind column of the table).
enum class TCommandKind : uint8_t {
  Acts,   // a setting or an action on the instrument, its channels, files or window
  Reads,  // a query, or a command on the client's own status reporting and reply format
  Ends,   // the program's end
};

struct TCommandPattern {
  std::string_view Pattern;
  ParameterDescriptor Params[4];
  TCommandKind Kind = TCommandKind::Acts;
};

inline constexpr int32_t kCommandCount = 617;
extern const TCommandPattern CommandTable[kCommandCount];

// The header of a command as a client reads it and as errors name it: its
// pattern without the brackets of its optional nodes and without its suffix
// marks ("ABORt", "MMEMory:STORe:STATe"); empty for a code outside the table.
std::string CommandHeader(int32_t code);

// One recognised unit: command code, parameters and numeric suffixes.
struct TScpiCommand {
  int32_t Code = -1;
  ScpiParameter Params[4];
  int32_t SuffixCount = 0;
  uint32_t Suffixes[3] = {0, 0, 0};
};

// Compares a pattern with a text made of path followed by text (header
// mode; path may be empty) or with one word (literal mode: path ignored).
// Returns 0, 110 (mismatch), 130 (suffix outside 1..16 or beyond 32 bits)
// or 195 (a fourth suffix). On 0 the suffix count is stored in count.
int32_t MatchPattern(std::string_view pattern, const char* path, int32_t pathLength, const char* text,
                     int32_t textLength, bool literal, uint32_t* suffixes, int32_t& count);

// Parser state of one program message: the message, the position of the
// next unit and the header path. It lives on the stack of the dispatch, so
// a nested dispatch (a handler that pumps the message loop) has its own.
class TScpiMessageParser {
 public:
  TScpiMessageParser(const char* message, int32_t length) : FMessage(message), FLength(length) {}

  // Cuts the next unit out of the message and parses it. 199: no further
  // unit; 0: command recognised; else the smallest error of the search.
  int32_t ParseNextUnit(bool reset, TScpiCommand& out);
  // The table search for one unit.
  int32_t ParseUnit(const char* unit, int32_t length, bool reset, TScpiCommand& out);
  // Length of the header path plus the unit's header up to its first blank.
  int32_t HeaderLength(const char* unit, int32_t length) const;

  void ResetHeaderPath() { FPathLength = 0; }
  void SaveHeaderPath(const char* header, int32_t length) {
    FPath = header;
    FPathLength = length;
  }
  std::string_view HeaderPath() const { return {FPath ? FPath : "", static_cast<size_t>(FPathLength)}; }
  int32_t Position() const { return FPosition; }

  // Off: every pattern is tried in order (used to check the prefilter).
  bool UsePrefilter = true;

 private:
  const char* FMessage;
  int32_t FLength;
  int32_t FPosition = 0;
  const char* FPath = nullptr;
  int32_t FPathLength = 0;
};
