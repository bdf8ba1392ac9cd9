// The INI store: parsing any bytes, the typed readers, binary streams, and
// saving and reloading.
//
// Input: the bytes of an INI file. Properties:
// - reading never fails on content; every key found reads back through
//   every typed reader without harm;
// - what the store writes reads back as the same sections, keys and values,
//   and written again gives the same bytes (UpdateFile writes exactly what
//   RenderFile shows);
// - typed values written read back: integers and binary streams exactly,
//   floats within one unit of the 15th digit;
// - a binary stream's size stays bounded by its text;
// - read in chunks on several threads (as large files are), the store holds
//   the same lines as read on one thread, and is cut short or damaged (at
//   the same line), or without any setting, alike;
// - a file without any setting holds no section, and a file the store
//   wrote is never one;
// - written with the end mark, the file reads back as the same store, not
//   cut short, and damaged only where a section holds keys and rows (lines
//   without "=", "#" comments aside) both or a row that begins with "[";
//   cut anywhere before its closing line it reads as cut short;
// - any section name, key name and value (pieces of the input) written as
//   a key of its own, with the end mark or without, loads again undamaged,
//   and reads back as documented: each line end (CR LF, CR, LF) and NUL a
//   blank, blanks and control characters at both ends dropped; the key is
//   found under its name so read whenever its line can be a key line (no
//   "=" in the name, not a comment, not a header).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/FastIni.h"
#include "core/MemoryStream.h"

namespace {

using ovra::fuzz::GetFile;
using ovra::fuzz::PutFile;

// Every section's key lines (the store's view: the last section of a name
// and the last line of a key answer).
struct Snapshot {
  std::vector<std::string> Sections;
  std::vector<std::vector<std::string>> Values;
};

Snapshot Take(TFastIni& ini) {
  Snapshot s;
  ini.ReadSections(s.Sections);
  for (const std::string& section : s.Sections) {
    std::vector<std::string> lines;
    ini.ReadSectionValues(section, lines);
    s.Values.push_back(lines);
  }
  return s;
}

void ReadEveryWay(TFastIni& ini, const std::string& section, const std::string& key) {
  const std::string text = ini.ReadString(section, key, "");
  (void)ini.ReadInteger(section, key, 0);
  (void)ini.ReadBool(section, key, false);
  (void)ini.ReadDate(section, key, 0.0);
  (void)ini.ReadDateTime(section, key, 0.0);
  (void)ini.ReadTime(section, key, 0.0);
  const double f = ini.ReadFloat(section, key, 0.5);
  FUZZ_CHECK(f == 0.5 || !std::isnan(f));
  TMemoryStream stream;
  const int32_t n = ini.ReadBinaryStream(section, key, stream);
  FUZZ_CHECK(n >= 0 && stream.Size() <= text.size() / 2 + 1 && static_cast<size_t>(n) == stream.Size());
  // A stream read from the middle grows only by what the text holds.
  TMemoryStream tail;
  tail.SetSize(3);
  tail.SetPosition(1);
  ini.ReadBinaryStream(section, key, tail);
  FUZZ_CHECK(tail.Position() == 1 && tail.Size() <= 3 + text.size() / 2 + 1);
}

// A section with key lines and rows both, or a row that begins with "[":
// what a marked file must not hold. Read from the file lines of the store,
// where a section (also one of a repeated name) starts at its header, the
// only line that begins with "[" and ends with "]", and ends at a blank.
// Lines that begin with "#" are comments, which the store keeps. Lines
// before the first header are not written with the end mark.
bool KeysAndRowsMixed(TFastIni& ini) {
  std::vector<std::string> lines;
  ini.GetStrings(lines);
  bool keys = false, rows = false, inSection = false;
  for (const std::string& line : lines) {
    if (line.empty() || line.front() == '#') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      keys = rows = false;
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    const bool key = line.find('=') != std::string::npos;
    (key ? keys : rows) = true;
    if ((keys && rows) || (!key && line.front() == '[')) return true;
  }
  return false;
}

// What a text written into a file reads back as, told apart from the
// store's own code: line ends and NULs made blanks, the ends trimmed.
std::string AsReadBack(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
  }
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!out.empty() && blank(out.back())) out.pop_back();
  size_t b = 0;
  while (b < out.size() && blank(out[b])) ++b;
  return out.substr(b);
}

// A section name, a key name and a value cut from the input, written as a
// key between two others, read back from the file.
void TextsRoundTrip(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t n1 = std::min<size_t>(data[0] % 24, size - 2);
  const size_t n2 = std::min<size_t>(data[1] % 24, size - 2 - n1);
  const std::string section(all.substr(2, n1)), ident(all.substr(2 + n1, n2)), value(all.substr(2 + n1 + n2));
  for (bool marked : {true, false}) {
    TFastIni ini("");
    ini.SetEndMark(marked);
    ini.WriteString("~before", "k", "1");
    ini.WriteString(section, ident, value);
    ini.WriteString("~after", "k", "2");
    if (ident.find('=') == std::string::npos) FUZZ_CHECK(ini.ReadString(section, ident, "") == value);
    ini.Rename(ovra::fuzz::Scratch() + "texts.ini", false);
    ini.UpdateFile();
    TFastIni back(ini.FileName());
    FUZZ_CHECK(!back.Damaged());
    const std::string name = AsReadBack(section), key = AsReadBack(ident);
    FUZZ_CHECK(back.SectionExists(name));
    if (name != "~before" && name != "~after") {
      FUZZ_CHECK(back.ReadString("~before", "k", "") == "1");
      FUZZ_CHECK(back.ReadString("~after", "k", "") == "2");
    }
    // The key line as the reader sees it.
    const std::string line = AsReadBack(ident + "=" + value);
    const bool keyLine = ident.find('=') == std::string::npos && line.front() != ';' &&
                         !(line.front() == '[' && line.back() == ']');
    if (keyLine && name != "~after") {
      FUZZ_CHECK(back.ValueExists(name, key));
      FUZZ_CHECK(back.ReadString(name, key, "~none") == AsReadBack(value));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = PutFile("in.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  TextsRoundTrip(data, size);
  TFastIni ini(path);
  const Snapshot first = Take(ini);
  {
    // The same file read in chunks, their size chosen by the input.
    const TIniLoadTuning saved = IniLoadTuning();
    IniLoadTuning().ParallelFrom = 0;
    IniLoadTuning().ChunkBytes = 1 + (size ? data[size - 1] % 97 : 0);
    std::vector<std::string> plain, chunked;
    ini.GetStrings(plain);
    TFastIni inChunks(path);
    IniLoadTuning() = saved;
    inChunks.GetStrings(chunked);
    FUZZ_CHECK(chunked == plain);
    FUZZ_CHECK(inChunks.CutShort() == ini.CutShort());
    FUZZ_CHECK(inChunks.DamagedLine() == ini.DamagedLine());
    FUZZ_CHECK(inChunks.DamageNote() == ini.DamageNote());
    FUZZ_CHECK(inChunks.HoldsNoSetting() == ini.HoldsNoSetting());
  }
  // A file without settings has no section.
  FUZZ_CHECK(!ini.HoldsNoSetting() || first.Sections.empty());

  // Every key through every reader.
  size_t reads = 0;
  for (const std::string& section : first.Sections) {
    std::vector<std::string> keys;
    ini.ReadSection(section, keys);
    for (const std::string& key : keys) {
      if (++reads > 200) break;
      if (key.empty()) continue;  // a line without "=" has no name
      FUZZ_CHECK(ini.ValueExists(section, key));
      ReadEveryWay(ini, section, key);
    }
  }

  // Saved and reloaded: the same content, and the same bytes again.
  const std::string rendered = ini.RenderFile();
  ini.Rename(ovra::fuzz::Scratch() + "out.ini", false);
  ini.UpdateFile();
  const std::string out = GetFile(ini.FileName());
  if (first.Sections.empty()) {
    FUZZ_CHECK(out.empty());  // an empty store deletes its file
  } else {
    FUZZ_CHECK(out == rendered);
  }
  TFastIni again(ini.FileName());
  FUZZ_CHECK(!again.HoldsNoSetting());  // what the store wrote is never refused
  const Snapshot second = Take(again);
  FUZZ_CHECK(second.Sections == first.Sections);
  FUZZ_CHECK(second.Values == first.Values);
  FUZZ_CHECK(again.RenderFile() == rendered);

  // With the end mark.
  if (!first.Sections.empty()) {
    again.Rename(ovra::fuzz::Scratch() + "marked.ini", false);
    again.SetEndMark(true);
    again.UpdateFile();
    again.SetEndMark(false);
    const std::string bytes = GetFile(again.FileName());
    TFastIni whole(again.FileName());
    FUZZ_CHECK(!whole.CutShort());
    FUZZ_CHECK(whole.Damaged() == KeysAndRowsMixed(again));
    const Snapshot m = Take(whole);
    FUZZ_CHECK(m.Sections == first.Sections && m.Values == first.Values);
    const size_t closing = bytes.size() - kIniClosingMark.size() - 2;
    const size_t cut = size ? (static_cast<size_t>(data[0]) * 7919u + size) % (closing + 1) : 0;
    TFastIni part(PutFile("part.ini", std::string_view(bytes).substr(0, cut)));
    FUZZ_CHECK(part.CutShort());
  }

  // Typed writes read back.
  if (!first.Sections.empty() && !first.Sections[0].empty()) {
    const std::string& section = first.Sections[0];
    TMemoryStream stream(std::vector<uint8_t>(data, data + std::min<size_t>(size, 64)));
    again.WriteBinaryStream(section, "~bin", stream);
    TMemoryStream back;
    FUZZ_CHECK(again.ReadBinaryStream(section, "~bin", back) == static_cast<int32_t>(stream.Size()));
    FUZZ_CHECK(back.Bytes() == stream.Bytes());
    int32_t i = 0;
    double f = 0.0;
    std::memcpy(&i, data, std::min<size_t>(size, 4));
    std::memcpy(&f, data, std::min<size_t>(size, 8));
    again.WriteInteger(section, "~int", i);
    FUZZ_CHECK(again.ReadInteger(section, "~int", i ^ 1) == i);
    again.WriteFloat(section, "~float", f);
    const double g = again.ReadFloat(section, "~float", 0.25);
    if (std::isfinite(f)) {
      const double unit = f == 0.0 ? 0.0 : std::pow(10.0, std::floor(std::log10(std::fabs(f))) - 14);
      FUZZ_CHECK(std::fabs(g - f) <= unit);
    } else {
      FUZZ_CHECK(g == 0.25);  // "NAN", "INF" are not read as numbers
    }
  }
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  const std::string path = ovra::fuzz::Scratch() + "seed.ini";
  auto save = [&](const std::string& name, TFastIni& ini) {
    ini.Rename(path, false);
    ini.UpdateFile();
    ovra::fuzz::WriteSeed(folder, name, GetFile(path));
  };
  {
    TFastIni ini("");
    ini.WriteString("Settings", "Name", "Analyzer");
    ini.WriteInteger("Settings", "Count", -42);
    ini.WriteBool("Settings", "On", true);
    ini.WriteFloat("Settings", "Start", 1.5e-10);
    ini.WriteFloat("Settings", "Stop", 1.79769313486231e308);
    ini.WriteDate("Settings", "Date", 45000.0);
    ini.WriteDateTime("Settings", "When", 45000.75);
    ini.WriteTime("Settings", "Time", 0.5);
    TMemoryStream s(std::vector<uint8_t>{0x00, 0x7F, 0x80, 0xFF, 0x10});
    ini.WriteBinaryStream("Data", "Block", s);
    ini.WriteRawString("Data\\Lines", "1.00000000000E+06 +5.000000000E-01 -2.500000000E-01");
    save("typed", ini);
  }
  {
    TFastIni ini("");
    ini.WriteString("Text", "Latin", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC");   // fits Windows-1252
    save("cp1252", ini);
    ini.WriteString("Text", "Other", "\xE6\x97\xA5\xE6\x9C\xAC");               // needs UTF-8
    save("utf8bom", ini);
  }
  ovra::fuzz::WriteSeed(folder, "comments", "; comment\r\n[A]\r\nk=v\r\n\r\n[A]\r\nk = w \r\n[B]\nx\n=y\n");
  // Marked files: as written (keys, then rows of their own), and with a
  // header that lost its "]", a row among keys and a key among rows.
  {
    TFastIni ini("");
    ini.SetEndMark(true);
    ini.WriteString("Kit", "Name", "K");
    ini.WriteRawString("Kit\\Data", "1.00000000000E+06 +5.000000000E-01 0");
    ini.WriteString("Open", "C0", "1E-13");
    save("marked", ini);
  }
  const std::string opening(kIniOpeningMark), closing(kIniClosingMark);
  ovra::fuzz::WriteSeed(folder, "marked-damaged",
                        opening + "\r\n[Kit]\r\nName=K\r\n[OpenU\r\nC0=1\r\nC1-0\r\n[Open\\Data]\r\n1E9 0 0\r\n" +
                            "X=1\r\n" + closing + "\r\n");
}
