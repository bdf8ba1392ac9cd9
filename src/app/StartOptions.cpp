#include "app/StartOptions.h"

#include <cstdlib>
#include <limits>

namespace {

// Scans "%d" at text[pos]: optional blanks (as scanf skips them), an
// optional sign, then decimal digits. False when no digit follows. The
// value saturates at the 32-bit limits.
bool ScanInt(const std::string& text, size_t pos, int32_t& out) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  int64_t v = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (v <= int64_t{std::numeric_limits<int32_t>::max()} + 1) v = v * 10 + (text[pos] - '0');
    ++pos;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
  out = static_cast<int32_t>(v);
  return true;
}

TStartOptions g_options;

}  // namespace

TStartOptions ParseStartOptions(const std::string& line) {
  TStartOptions o;
  if (line.find("/Automation") != std::string::npos) o.AutomationStart = true;
  if (line.find("InvisibleMode") != std::string::npos) o.InvisibleStart = true;
  static const std::string kSocket = "EnableSocket:";
  if (size_t p = line.find(kSocket); p != std::string::npos) {
    // The port is the word after the colon. Nothing there (the option
    // alone, or followed by the next option after a blank) keeps 5025;
    // anything else must be a port, or the option is ignored and says so,
    // so that a typo never switches the server on in the settings. After a
    // blank, a word that begins like a number ("50x5", "-7") is a port too.
    const size_t at = p + kSocket.size();
    const size_t wordStart = line.find_first_not_of(" \t", at);
    const size_t wordEnd = wordStart == std::string::npos ? line.size() : line.find_first_of(" \t", wordStart);
    const std::string word = wordStart == std::string::npos ? std::string() : line.substr(wordStart, wordEnd - wordStart);
    int32_t port = o.SocketPortOption;
    const size_t digits = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    const bool number = ScanInt(word, 0, port) && word.find_first_not_of("0123456789", digits) == std::string::npos;
    if (number) o.SocketPortOption = port;
    const bool numberLike = digits < word.size() && word[digits] >= '0' && word[digits] <= '9';
    const bool stands = word.empty() || (!number && !numberLike && wordStart != at);
    // A port that does not fit in 16 bits leaves the server off rather
    // than opening it on the port's low 16 bits.
    o.SocketEnableOption = stands || (number && port > 0 && port <= 65535);
    if (!o.SocketEnableOption) {
      o.Problem = "\"" + line.substr(p, wordEnd == std::string::npos ? std::string::npos : wordEnd - p) +
                  "\" is not a port from 1 to 65535: the option is ignored";
    }
  }
  if (line.find("DisableSocket") != std::string::npos) o.SocketDisableOption = true;
  static const std::string kConf = "-Conf=";
  if (size_t p = line.find(kConf); p != std::string::npos) {
    int32_t n = 0;
    if (ScanInt(line, p + kConf.size(), n)) o.ConfigurationNumber = (n >= 1 && n <= 16) ? n : 0;
  }
  return o;
}

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    if (!line.empty()) line += ' ';
    line += argv[i];
  }
  return line;
}

const TStartOptions& StartOptions() { return g_options; }
void SetStartOptions(const TStartOptions& options) { g_options = options; }
