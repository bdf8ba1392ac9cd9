#pragma once
// The INI store behind every settings file and INI-style data file.
//
// The store reads the whole file when it is created, answers every read and
// write from memory through hash indexes and writes the whole file back
// only on UpdateFile. Section and key names are compared exactly (with
// case). A write appends a line and never replaces one; a read answers the
// last line of a key, and of sections with the same name the last one.
// Comments (lines that begin with ";") are dropped on reading, and a store
// without sections deletes its file instead of writing it. Lines before
// the first section header (keys a hand or another tool put there) are
// kept as read and written back before the first section, except with the
// end mark, whose files hold nothing there; a file without any section
// keeps none of them (it holds no setting, see HoldsNoSetting).
//
// A line end inside a text (CR LF, a lone CR or a lone LF) and a NUL are
// written to the file as one blank each, in section names, keys and rows
// alike: the store in memory keeps the text as given, and a new store on
// the file reads it with those blanks (and, like every value, without the
// blanks and control characters at its ends). So no text makes a line the
// reader would split, cut short or refuse.
//
// Texts are UTF-8 in memory. Files are written in Windows-1252 with CR LF
// line ends, or as UTF-8 with a byte-order mark when some text cannot be
// represented in Windows-1252; reading accepts UTF-8, UTF-16LE and UTF-16BE
// byte-order marks and takes text without one as Windows-1252.
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/MemoryStream.h"

// Failure to read or write a file.
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// An unsorted list of lines with two lazily built hash indexes: one over
// whole lines and one over the name part (the text before the first "=").
// Lookups answer the highest index among equal keys.
class THashedStringList {
 public:
  THashedStringList() = default;
  THashedStringList(const THashedStringList&) = delete;
  THashedStringList& operator=(const THashedStringList&) = delete;

  size_t Count() const { return FItems.size(); }
  std::string_view operator[](size_t i) const { return FItems[i]; }
  const std::vector<std::string_view>& Items() const { return FItems; }

  void Add(std::string line);
  // Adds a line whose text stays where it is: it must outlive the list (a
  // store keeps the file it read for as long as its lines).
  void AddView(std::string_view line);
  void Delete(size_t index);
  void Clear();
  void Reserve(size_t n) { FItems.reserve(n); }

  // Highest index of a line equal to text, or -1.
  int32_t IndexOf(std::string_view text);
  // Highest index of a line whose name part equals name, or -1. Lines
  // without "=" have no name and are never found.
  int32_t IndexOfName(std::string_view name);

  // Hash over the key's UTF-16 code units: h = h + 0x13A29653; h = h * c;
  // h = h + (h >> 16), all modulo 2^32.
  static uint32_t HashOf(std::string_view key);
  // The name part of a line ("" when it holds no "=").
  static std::string_view NamePart(std::string_view line);

 private:
  struct Index {
    std::vector<int32_t> Heads;            // bucket -> first item, -1 = none
    std::vector<int32_t> Next;             // per list index: next item in its chain
    std::vector<uint32_t> Hashes;          // per list index: hash of its key
    bool Valid = false;
  };
  void Rebuild(Index& index, bool byName);
  void Insert(Index& index, bool byName, int32_t i);
  int32_t Find(Index& index, bool byName, std::string_view key);

  std::vector<std::string_view> FItems;
  // The texts of lines added by Add (a deque never moves its elements).
  std::deque<std::string> FOwned;
  Index FValueHash;
  Index FNameHash;
};

// Abstract INI file; the operations below are the store's virtual slots in
// order. The typed readers and writers are implemented here on top of
// ReadString and WriteString.
class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  virtual bool SectionExists(const std::string& section) = 0;
  virtual std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) = 0;
  virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;
  virtual void WriteRawString(const std::string& section, const std::string& value) = 0;
  virtual int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def);
  virtual void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  virtual bool ReadBool(const std::string& section, const std::string& ident, bool def);
  virtual void WriteBool(const std::string& section, const std::string& ident, bool value);
  // Decodes the hexadecimal value into the stream from its position on (the
  // stream grows by half the text's length); returns the bytes from the
  // position to the stream's end, with the position unchanged. An empty
  // value returns 0 and leaves the stream alone.
  virtual int32_t ReadBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value);
  virtual TDateTime ReadDate(const std::string& section, const std::string& name, TDateTime def);
  virtual TDateTime ReadDateTime(const std::string& section, const std::string& name, TDateTime def);
  virtual double ReadFloat(const std::string& section, const std::string& name, double def);
  virtual TDateTime ReadTime(const std::string& section, const std::string& name, TDateTime def);
  // Writes the bytes from the stream's position to its end as upper-case
  // hexadecimal text; the position is not moved.
  virtual void WriteBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value);
  virtual void WriteDate(const std::string& section, const std::string& name, TDateTime value);
  virtual void WriteDateTime(const std::string& section, const std::string& name, TDateTime value);
  virtual void WriteFloat(const std::string& section, const std::string& name, double value);
  virtual void WriteTime(const std::string& section, const std::string& name, TDateTime value);
  virtual void ReadSection(const std::string& section, std::vector<std::string>& names) = 0;
  virtual void ReadSections(std::vector<std::string>& sections) = 0;
  virtual void ReadSectionValues(const std::string& section, std::vector<std::string>& lines) = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
  virtual void UpdateFile() = 0;
  virtual bool ValueExists(const std::string& section, const std::string& ident) = 0;

 protected:
  std::string FFileName;
};

class TFastIni : public TCustomIniFile {
 public:
  // Reads the file; a missing file (or an empty name) gives an empty store.
  // Throws EFileError when the file exists but cannot be read.
  explicit TFastIni(const std::string& fileName);
  ~TFastIni() override;

  bool SectionExists(const std::string& section) override;
  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  void WriteRawString(const std::string& section, const std::string& value) override;
  int32_t ReadBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value) override;
  void WriteBinaryStream(const std::string& section, const std::string& name, TMemoryStream& value) override;
  void ReadSection(const std::string& section, std::vector<std::string>& names) override;
  void ReadSections(std::vector<std::string>& sections) override;
  void ReadSectionValues(const std::string& section, std::vector<std::string>& lines) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  // Writes the store to FileName through a temporary file and a rename, or
  // deletes the file when the store holds no section. The bytes are those
  // of RenderFile; long lines go to the file from where they stand. Throws EFileError
  // when the file cannot be written; the old file is then untouched.
  void UpdateFile() override;
  bool ValueExists(const std::string& section, const std::string& ident) override;

  // Appends a new (empty) section, also when one of that name exists.
  THashedStringList& AddSection(const std::string& section);
  void Clear();
  // Rereads the file (or clears the store when there is none).
  void LoadValues();
  // Clears the store and rebuilds it from file lines.
  void SetStrings(const std::vector<std::string>& lines);
  // Appends the file lines of the store to lines (line ends inside a text
  // made blanks, as UpdateFile writes them).
  void GetStrings(std::vector<std::string>& lines);
  // The lines read before the first section header (keys and rows, not
  // comments or blank lines), as UpdateFile writes them back.
  const std::vector<std::string>& LinesBeforeSections() const { return FLead; }
  void Rename(const std::string& fileName, bool reload);

  // The file bytes UpdateFile writes (without deleting or writing anything).
  std::string RenderFile();

  // With the end mark on, the file written opens with the comment line
  // kIniOpeningMark and closes with the comment line kIniClosingMark, so
  // that a reader can tell a file that lost its end (a full disk, a broken
  // copy) from a whole one. Comments are no sections or keys: other readers
  // see the same store, and a value edited by hand still reads.
  void SetEndMark(bool on) { FEndMark = on; }
  // True when the file read opens with kIniOpeningMark (or holds nothing
  // but a beginning of it or of a byte-order mark, or nothing at all) and
  // its last line is not kIniClosingMark: the file was cut short. A file without the opening
  // line (older writers, other tools) is never cut short; nor is a store
  // without a file.
  bool CutShort() const { return FCutShort; }
  // In a file that opens with kIniOpeningMark, the first line (counted from
  // 1, blank lines and comments too) that the writer cannot have written
  // there, or 0. A writer puts key lines and rows (lines without "=") in
  // sections of their own and nothing before the first header, so a line
  // is damaged when it stands before the first header, when it is a row
  // that begins with "[" (a header that lost its "]"), or when it is a row
  // in a section of keys or a key in a section of rows. Blank lines and
  // comments (lines that begin with ";" or "#") are never damaged. A file
  // without the opening line is never checked.
  size_t DamagedLine() const { return FDamagedLine; }
  // Cut short, or a damaged line: a caller refuses the file whole.
  bool Damaged() const { return FCutShort || FDamagedLine != 0; }
  // True when the file read holds no section header, yet a line other
  // than blank lines and comments (";" or "#"), or a NUL: nothing in it
  // reads as a setting (binary garbage, a text of another kind, a file of
  // zeros). An empty file, or one of comments and blank lines, is not.
  bool HoldsNoSetting() const { return FNoSetting; }
  // What is wrong with a damaged file, as a sentence a hand editor can act
  // on ("" for a file that is not damaged): for a file cut short, a NUL
  // that ended its text (and the line it is on), nothing at all, lines
  // after the closing line, or the closing line missing; else the damaged
  // line.
  std::string DamageNote() const;

 private:
  // The line list of the last section of that name, or nullptr.
  THashedStringList* FindSection(std::string_view section);
  // The value of the last key line of ident in the last section of that
  // name; false when there is none. The view is valid until the next change.
  bool FindValue(std::string_view section, std::string_view ident, std::string_view& value);
  THashedStringList& SectionForWrite(const std::string& section);
  // The file's bytes: byte-order mark, NUL, code page, then ParseText.
  void ParseFileBytes(std::string_view bytes);
  // Checks the lines as it goes when the text opens with kIniOpeningMark.
  // True when it holds a line other than blank lines, comments and section
  // headers.
  bool ParseText(std::string_view text);
  void ParseLine(std::string_view line, THashedStringList*& current);
  // Reads and splits a large file on several threads; false (store
  // untouched) when the file is small or must be read the plain way.
  bool LoadLarge();
  // The file's text (UTF-8) in pieces, in order: runs of short lines
  // gathered in buffer (reserved whole, so the runs stay where they are),
  // lines of longLine characters or more from where they stand. True when
  // all of it is ASCII.
  bool TextPieces(size_t longLine, std::string& buffer, std::vector<std::string_view>& pieces);

  // Lines read before the first header are kept once the text is read
  // whole, where it holds a section.
  void KeepLeadOnlyWithSections();

  THashedStringList FSections;
  std::vector<std::unique_ptr<THashedStringList>> FSectionLists;
  std::vector<std::string> FLead;  // LinesBeforeSections
  bool FEndMark = false;
  bool FCutShort = false;
  std::string FCutNote;  // what DamageNote says of a file cut short
  size_t FDamagedLine = 0;
  size_t FRowBeforeDamage = 0;  // that line is a key after this row
  bool FNoSetting = false;
  // The text of a large file read, which its lines point into.
  std::unique_ptr<char[]> FFileText;
};

// The comment lines that open and close a file written with the end mark.
inline constexpr std::string_view kIniOpeningMark =
    "; Written by Ovra: the file is whole when its last line is \"; End of file\"";
inline constexpr std::string_view kIniClosingMark = "; End of file";
// True for the text of a file (after its byte-order mark, up to a NUL) that
// opens with kIniOpeningMark, or holds no more than a beginning of it, and
// does not end with kIniClosingMark.
bool IniTextCutShort(std::string_view text);
// True for a text whose first line that is not blank is kIniOpeningMark.
bool IniTextMarked(std::string_view text);

// Files of at least ParallelFrom bytes are read and split into lines in
// chunks of ChunkBytes on several threads; the store is the same as when
// read on one. Tests lower both to reach every chunk edge with small files.
struct TIniLoadTuning {
  size_t ParallelFrom = size_t{1} << 20;
  size_t ChunkBytes = size_t{512} << 10;
};
TIniLoadTuning& IniLoadTuning();

// Write Value only when it differs from Default; true when written.
// Floats differ when they are more than 1e-47 apart.
bool WriteFloatIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident, double value, double def);
bool WriteIntegerIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident, int32_t value, int32_t def);
bool WriteBoolIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident, bool value, bool def);
bool WriteStringIfChanged(TCustomIniFile& ini, const std::string& section, const std::string& ident, const std::string& value, const std::string& def);

// The program folder with exactly one trailing '/'.
std::string GetExeFolder();

// Text forms used by the store, exposed for their users and tests.
// Shortest general form with at most 15 significant digits ("1E-5", "0.1").
std::string FloatToIniText(double value);
// Optional sign and decimal digits, or "$" and hexadecimal digits (up to
// 32 bits); false when the text does not convert.
bool IniTextToInt(std::string_view text, int32_t& value);
// Optional sign, digits with '.', optional exponent; false when the text
// does not convert.
bool IniTextToFloat(std::string_view text, double& value);
