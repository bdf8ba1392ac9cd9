#pragma once
// The word processor behind the printed report, reached through a document
// automation adapter: a shared library loaded at run time that exports the
// C procedures below and drives the word processor for the program (attach
// to a running instance or start one, make a document from a template,
// read and replace text, paste the clipboard). The program needs nothing
// else of it.
//
// The adapter's procedures (extern "C"). Every one answers 0 on success
// and any other number when the word processor refused; texts are UTF-8.
// Character positions are the word processor's own. A range given with a
// negative start is the whole document (both ends omitted).
//
//   int  ovra_word_connect(void);            attach to a running instance, or start one
//        (beside the program's windows where they are on a display,
//        otherwise without windows for as long as the program runs)
//   void ovra_word_disconnect(void);
//   int  ovra_word_set_visible(int visible);
//   int  ovra_word_set_caption(const char* caption);
//   int  ovra_word_documents_add(const char* templatePath);
//        a new document from the template; null: every argument omitted
//        (an empty document). The new document becomes the current one.
//   int  ovra_word_range_text(int start, int end, char* buffer, int size, int* length);
//        the range's text: its length in bytes in *length, and as much of
//        it as fits into buffer (size bytes, with a terminating NUL)
//   int  ovra_word_range_end(int start, int end, int* position);
//   int  ovra_word_find_execute(int start, int end, const char* findText, const char* replaceWith, int replace);
//        Find.Execute on the range with FindText, ReplaceWith and Replace
//        given (2: replace all) and every other argument omitted
//   int  ovra_word_range_paste(int start, int end);
//        the clipboard replaces the range
//   int  ovra_word_set_saved(int saved);      the current document's Saved flag
#include <stdexcept>
#include <string>

#include "hardware/LibraryBinding.h"

// An operation the word processor refused.
class EWordAutomation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TWordAutomation : public ovra::hardware::TLibraryModule<10> {
 public:
  explicit TWordAutomation(const std::string& libraryName);
  ~TWordAutomation() { DataModuleDestroy(); }

  // Loads the adapter and connects; false when either fails.
  bool Connect();
  // Disconnects (nothing when the adapter is not loaded).
  void Disconnect();
  // The operations; each raises EWordAutomation when refused.
  void SetVisible(bool visible);
  void SetCaption(const std::string& caption);
  // A new document from the template (empty: no template).
  void AddDocument(const std::string& templatePath);
  std::string RangeText(int start, int end);
  int RangeEnd(int start, int end);
  void FindReplace(int start, int end, const std::string& findText, const std::string& replaceWith);
  void Paste(int start, int end);
  void SetSaved(bool saved);
  // The whole document as a range.
  static constexpr int Whole = -1;

 protected:
  void AssignProcs(void* const (&addresses)[10]) override;

 private:
  void Check(int status, const char* operation) const;
  int (*FConnect)() = nullptr;
  void (*FDisconnect)() = nullptr;
  int (*FSetVisible)(int) = nullptr;
  int (*FSetCaption)(const char*) = nullptr;
  int (*FDocumentsAdd)(const char*) = nullptr;
  int (*FRangeText)(int, int, char*, int, int*) = nullptr;
  int (*FRangeEnd)(int, int, int*) = nullptr;
  int (*FFindExecute)(int, int, const char*, const char*, int) = nullptr;
  int (*FRangePaste)(int, int) = nullptr;
  int (*FSetSaved)(int) = nullptr;
  bool FConnected = false;
};
