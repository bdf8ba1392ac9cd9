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
    int32_t port = o.SocketPortOption;
    if (ScanInt(line, p + kSocket.size(), port)) o.SocketPortOption = port;
    // A port that does not fit in 16 bits leaves the server off rather
    // than opening it on the port's low 16 bits.
    o.SocketEnableOption = o.SocketPortOption > 0 && o.SocketPortOption <= 65535;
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
