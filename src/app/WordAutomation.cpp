/*
 * Wraps the C procedures of an adapter loaded at run time, turning a nonzero status into an
 * EWordAutomation exception. The procedure pointers start null and are filled by AssignProcs, so
 * Connect has to succeed before the document operations are used. Those go through Check, while
 * Connect reports failure by its result.
 */
#include "app/WordAutomation.h"

#include <algorithm>
#include <vector>

namespace {

// The order must match AssignProcs, which takes addresses by index: entry 6, ovra_word_range_end,
// goes to FRangeEnd. Reordering one side alone would call procedures through the wrong pointers.
const char* const kWordProcNames[10] = {
    "ovra_word_connect",      "ovra_word_disconnect",   "ovra_word_set_visible",  "ovra_word_set_caption",
    "ovra_word_documents_add", "ovra_word_range_text",  "ovra_word_range_end",    "ovra_word_find_execute",
    "ovra_word_range_paste",  "ovra_word_set_saved"};

// A document text longer than this is not read (the adapter says how long
// it is first, so nothing unbounded is ever allocated).
constexpr int kMaxText = 64 * 1024 * 1024;

}  // namespace

TWordAutomation::TWordAutomation(const std::string& libraryName)
    : TLibraryModule("Document automation adapter", libraryName.c_str(), kWordProcNames) {}

void TWordAutomation::AssignProcs(void* const (&a)[10]) {
  Assign(FConnect, a[0]);
  Assign(FDisconnect, a[1]);
  Assign(FSetVisible, a[2]);
  Assign(FSetCaption, a[3]);
  Assign(FDocumentsAdd, a[4]);
  Assign(FRangeText, a[5]);
  Assign(FRangeEnd, a[6]);
  Assign(FFindExecute, a[7]);
  Assign(FRangePaste, a[8]);
  Assign(FSetSaved, a[9]);
}

void TWordAutomation::Check(int status, const char* operation) const {
  if (status != 0) throw EWordAutomation(std::string(operation) + " failed (" + std::to_string(status) + ")");
}

bool TWordAutomation::Connect() {
  if (!Load()) return false;
  FConnected = FConnect() == 0;
  return FConnected;
}

void TWordAutomation::Disconnect() {
  if (!Loaded()) return;
  FDisconnect();
  FConnected = false;
}

void TWordAutomation::SetVisible(bool visible) { Check(FSetVisible(visible ? 1 : 0), "Visible"); }

void TWordAutomation::SetCaption(const std::string& caption) { Check(FSetCaption(caption.c_str()), "Caption"); }

void TWordAutomation::AddDocument(const std::string& templatePath) {
  Check(FDocumentsAdd(templatePath.empty() ? nullptr : templatePath.c_str()), "Documents.Add");
}

// The reported length sizes the next try: a text of 300 bytes does not fit the first 256, so the
// buffer becomes 301 and the second call returns it.
std::string TWordAutomation::RangeText(int start, int end) {
  std::vector<char> buffer(256);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int length = 0;
    Check(FRangeText(start, end, buffer.data(), static_cast<int>(buffer.size()), &length), "Range.Text");
    if (length < 0 || length > kMaxText) throw EWordAutomation("Range.Text answered a length out of bounds");
    // Strictly less, since the terminating NUL takes a byte: 255 bytes fit into 256, 256 do not.
    if (length < static_cast<int>(buffer.size())) return std::string(buffer.data(), static_cast<size_t>(length));
    buffer.assign(static_cast<size_t>(length) + 1, '\0');
  }
  throw EWordAutomation("Range.Text keeps growing");
}

int TWordAutomation::RangeEnd(int start, int end) {
  int position = 0;
  // A refusal throws here, so the initial 0 is not mistaken for a position.
  Check(FRangeEnd(start, end, &position), "Range.End");
  return position;
}

void TWordAutomation::FindReplace(int start, int end, const std::string& findText, const std::string& replaceWith) {
  Check(FFindExecute(start, end, findText.c_str(), replaceWith.c_str(), 2), "Find.Execute");
}

void TWordAutomation::Paste(int start, int end) { Check(FRangePaste(start, end), "Range.Paste"); }

void TWordAutomation::SetSaved(bool saved) { Check(FSetSaved(saved ? 1 : 0), "Saved"); }
