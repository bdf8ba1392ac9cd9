// A document automation adapter for the tests of the printed report. It
// keeps one in-memory document: a template file's bytes (plus the final
// paragraph mark "\r") or nothing, answers ranges by byte position, and
// records every call. The clipboard's paste stands as "[image]" in the
// text. ovra_test_word_setup makes it refuse one operation (or the
// connection, or read parts of the document differently from the whole);
// the log and the document are read back by the tests.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_log;
std::string g_document;
std::string g_failOn;
bool g_connected = false;
bool g_hasDocument = false;

bool Fails(const char* operation) { return g_failOn == operation; }

void Log(const std::string& line) { g_log += line + "\n"; }

bool Bounds(int& start, int& end) {
  if (start < 0) {
    start = 0;
    end = static_cast<int>(g_document.size());
  }
  return g_hasDocument && start <= end && end <= static_cast<int>(g_document.size());
}

std::string Range(int start, int end) { return "(" + std::to_string(start) + "," + std::to_string(end) + ")"; }

int CopyOut(const std::string& text, char* buffer, int size, int* length) {
  if (length) *length = static_cast<int>(text.size());
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return 0;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void ovra_test_word_setup(const char* failOn) {
  g_log.clear();
  g_document.clear();
  g_failOn = failOn ? failOn : "";
  g_connected = false;
  g_hasDocument = false;
}

EXPORT int ovra_test_word_log(char* buffer, int size, int* length) { return CopyOut(g_log, buffer, size, length); }


EXPORT int ovra_test_word_document(char* buffer, int size, int* length) {
  return CopyOut(g_document, buffer, size, length);
}

EXPORT int ovra_word_connect(void) {
  Log("Connect");
  if (Fails("Connect")) return 1;
  g_connected = true;
  return 0;
}

EXPORT void ovra_word_disconnect(void) {
  Log("Disconnect");
  g_connected = false;
}

EXPORT int ovra_word_set_visible(int visible) {
  Log("Visible(" + std::to_string(visible) + ")");
  return g_connected && !Fails("Visible") ? 0 : 1;
}

EXPORT int ovra_word_set_caption(const char* caption) {
  Log(std::string("Caption(") + (caption ? caption : "") + ")");
  return g_connected && !Fails("Caption") ? 0 : 1;
}

EXPORT int ovra_word_documents_add(const char* templatePath) {
  Log(std::string("Documents.Add(") + (templatePath ? templatePath : "-") + ")");
  if (!g_connected || Fails("Documents.Add")) return 1;
  g_document.clear();
  if (templatePath) {
    std::ifstream in(templatePath, std::ios::binary);
    if (!in) return 2;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    g_document = bytes.str();
  }
  g_document += "\r";
  g_hasDocument = true;
  return 0;
}

EXPORT int ovra_word_range_text(int start, int end, char* buffer, int size, int* length) {
  Log("Range.Text" + Range(start, end));
  const bool part = start >= 0;
  if (Fails("Range.Text") || !Bounds(start, end)) return 1;
  std::string text = g_document.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  // "Ranges.Differ": a part of the document never reads as the whole does
  // (as fields and hidden text make a word processor's positions differ).
  if (part && Fails("Ranges.Differ"))
    for (char& c : text)
      if (c == '<') c = '{';
  return CopyOut(text, buffer, size, length);
}

EXPORT int ovra_word_range_end(int start, int end, int* position) {
  Log("Range.End" + Range(start, end));
  if (Fails("Range.End") || !Bounds(start, end)) return 1;
  *position = end;
  return 0;
}

EXPORT int ovra_word_find_execute(int start, int end, const char* findText, const char* replaceWith, int replace) {
  Log("Find.Execute" + Range(start, end) + "(" + findText + "," + replaceWith + "," + std::to_string(replace) + ")");
  if (Fails("Find.Execute") || !Bounds(start, end) || !findText || !*findText) return 1;
  std::string part = g_document.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  const std::string from = findText, to = replaceWith ? replaceWith : "";
  for (size_t at = part.find(from); at != std::string::npos; at = part.find(from, at + to.size())) {
    part.replace(at, from.size(), to);
    if (replace != 2) break;
  }
  g_document = g_document.substr(0, static_cast<size_t>(start)) + part + g_document.substr(static_cast<size_t>(end));
  return 0;
}

EXPORT int ovra_word_range_paste(int start, int end) {
  Log("Paste" + Range(start, end));
  if (Fails("Paste") || !Bounds(start, end)) return 1;
  g_document.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), "[image]");
  return 0;
}

EXPORT int ovra_word_set_saved(int saved) {
  Log("Saved(" + std::to_string(saved) + ")");
  return g_hasDocument ? 0 : 1;
}
