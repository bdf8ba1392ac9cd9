#pragma once
// A store that only records what is written to it, for the targets that
// ask whether a state was checked before (TSeenTexts): the text it records
// follows every key a saver writes, in order, without the file store's
// section and key look-ups, so taking it costs a fraction of a render.
// Nothing can be read back.
#include <string>
#include <vector>

#include "core/FastIni.h"

namespace ovra::fuzz {

class TKeyRecorder : public TCustomIniFile {
 public:
  TKeyRecorder() : TCustomIniFile("") {}

  // The recorded keys; Clear() starts again (the text keeps its buffer).
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override {
    text_ += section;
    text_ += '\n';
    text_ += ident;
    text_ += '=';
    text_ += value;
    text_ += '\n';
  }
  void WriteRawString(const std::string& section, const std::string& value) override {
    text_ += section;
    text_ += '\n';
    text_ += value;
    text_ += '\n';
  }

  bool SectionExists(const std::string&) override { return false; }
  std::string ReadString(const std::string&, const std::string&, const std::string& def) override { return def; }
  void ReadSection(const std::string&, std::vector<std::string>&) override {}
  void ReadSections(std::vector<std::string>&) override {}
  void ReadSectionValues(const std::string&, std::vector<std::string>&) override {}
  void EraseSection(const std::string&) override {}
  void DeleteKey(const std::string&, const std::string&) override {}
  void UpdateFile() override {}
  bool ValueExists(const std::string&, const std::string&) override { return false; }

 private:
  std::string text_;
};

}  // namespace ovra::fuzz
