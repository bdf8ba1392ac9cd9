// The MMEMory commands: state files and the save type, the channel slots,
// kit files, the limit, ripple and segment tables, CSV and Touchstone files
// of the active trace and channel, memory traces, copying, deleting and
// making folders, and sending a file's bytes to the client. Every client
// file name goes through the remote file-name rule (RemoteFileSteps.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteFileSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/ScpiSystemHandlers.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "trace/MeasureList.h"

using ScpiChannel::Fail;
using ScpiChannel::FailSaying;

namespace {

constexpr int32_t kInvalidChannel = 201;
constexpr int32_t kExecutionError = 200;
constexpr int32_t kFileNotFound = 256;
constexpr int32_t kQueryTruncated = 404;

// The file name of a string parameter (104 for anything else; a name with
// a line end is refused with 224 and the reason).
bool ReadName(TDeviceFunctions& s, const ScpiParameter& p, std::string& name) {
  return ScpiChannel::ReadFileName(s, p, name);
}

// The active trace and channel of the main window; 201 without them.
TMeasurement* ActiveTrace(TDeviceFunctions& s) {
  TMeasurement* t = RemoteSteps::ActiveTrace(RemoteSteps::ActiveChannelIndex());
  if (!t) Fail(s, kInvalidChannel);
  return t;
}

TMultyRange* ActiveRange(TDeviceFunctions& s) {
  TMultyRange* r = RemoteSteps::ChannelRange(RemoteSteps::ActiveChannelIndex());
  if (!r) Fail(s, kInvalidChannel);
  return r;
}

// A choice parameter "A".."D" as its letter.
bool ReadSlot(TDeviceFunctions& s, const TScpiCommand& c, std::string& letter) {
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return false;
  if (index < 0 || index > 3) return false;
  letter = std::string(1, static_cast<char>('A' + index));
  return true;
}

// Runs a load for the session that asked: what it left out (a fixture
// network that is missing or holds no network; the rest loads) is queued
// in that session's own error queue, one entry a note (-256 for a missing
// file, else -200), also when the load raised (its error follows). No
// other session hears of it.
template <typename Load>
void LoadTellingTheSession(TDeviceFunctions& s, Load&& load) {
  LoadTelling(std::forward<Load>(load), [&s](const TLoadNotes& notes) {
    for (const TLoadNote& note : notes) s.PushError(note.Number, note.Text);
  });
}

}  // namespace

namespace ScpiHandlers {

// --- State files and save type -------------------------------------------------------------

void MemoryStoreState(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (ReadName(s, c.Params[0], name)) FailSaying(s, RemoteSteps::SaveStateFile(name, &why), why);
}

void MemoryLoadState(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (!ReadName(s, c.Params[0], name)) return;
  LoadTellingTheSession(s, [&](TLoadNotes& notes) {
    FailSaying(s, RemoteSteps::LoadStateFile(name, notes, &why), why);
  });
}

void MemoryStoreImage(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (ReadName(s, c.Params[0], name)) FailSaying(s, RemoteSteps::SaveScreenImageFile(name, &why), why);
}

void MemoryStoreType(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kTypes[] = {"STAT", "CST", "DST", "CDST"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  if (index >= 0 && index <= 3 && MainFrm) MainFrm->SetSaveTypeMnemonic(kTypes[index]);
}

void MemoryStoreTypeQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyString(MainFrm ? MainFrm->GetSaveTypeMnemonic() : std::string("CST"));
}

// --- Channel slots ---------------------------------------------------------------------------

void MemoryStoreChannel(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string letter;
  if (ReadSlot(s, c, letter)) Fail(s, RemoteSteps::StoreChannelSlot(letter));
}

void MemoryLoadChannel(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string letter;
  if (!ReadSlot(s, c, letter)) return;
  std::string why;
  LoadTellingTheSession(s, [&](TLoadNotes& notes) {
    FailSaying(s, RemoteSteps::RecallChannelSlot(letter, notes, &why), why);
  });
}

void MemoryClearChannels(TDeviceFunctions&, const TScpiCommand&) { RemoteSteps::ClearChannelSlots(); }

// --- Kits ----------------------------------------------------------------------------------------

void MemoryStoreKit(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (ReadName(s, c.Params[0], name)) FailSaying(s, RemoteSteps::ExportKit(c.Suffixes[0], name, &why), why);
}

void MemoryLoadKit(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (ReadName(s, c.Params[0], name)) FailSaying(s, RemoteSteps::ImportKit(c.Suffixes[0], name, &why), why);
}

// --- Files of the active trace and channel --------------------------------------------------

void MemoryTraceFile(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (!ReadName(s, c.Params[0], name)) return;
  switch (c.Code) {
    case 475:  // STORe:SNP[:DATA]
      if (ActiveRange(s)) FailSaying(s, RemoteSteps::SaveTouchstoneFile(name, &why), why);
      return;
    case 474:  // STORe:SEGMent
      if (TMultyRange* r = ActiveRange(s)) FailSaying(s, RemoteSteps::SaveSegmentTable(*r, name, &why), why);
      return;
    case 467:  // LOAD:SEGMent
      if (TMultyRange* r = ActiveRange(s)) FailSaying(s, RemoteSteps::LoadSegmentTable(*r, name, &why), why);
      return;
    default: break;
  }
  TMeasurement* t = ActiveTrace(s);
  if (!t) return;
  switch (c.Code) {
    case 470: FailSaying(s, RemoteSteps::SaveTraceCsv(*t, name, &why), why); break;     // STORe:FDATa
    case 471: FailSaying(s, RemoteSteps::SaveLimitTable(*t, name, &why), why); break;   // STORe:LIMit
    case 473: FailSaying(s, RemoteSteps::SaveRippleTable(*t, name, &why), why); break;  // STORe:RLIMit
    case 464: FailSaying(s, RemoteSteps::LoadLimitTable(*t, name, &why), why); break;   // LOAD:LIMit
    case 466: FailSaying(s, RemoteSteps::LoadRippleTable(*t, name, &why), why); break;  // LOAD:RLIMit
    default: break;
  }
}

void MemoryLoadMemoryTrace(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (!ReadName(s, c.Params[0], name)) return;
  // The trace number counts in the active channel, whatever channel the
  // session addressed last.
  TMeasureList* traces = RemoteSteps::ChannelTraces(RemoteSteps::ActiveChannelIndex());
  if (!traces) {
    Fail(s, kInvalidChannel);
    return;
  }
  const uint32_t t = c.Suffixes[0];
  if (t < 1 || t > static_cast<uint32_t>(traces->Count())) {
    Fail(s, 202);
    return;
  }
  s.TraceIndex = static_cast<int32_t>(t - 1);
  // A file that cannot be read is a failed status with the file's name and
  // the reason; the rest of the message still runs.
  try {
    FailSaying(s, RemoteSteps::LoadMemoryTrace(*traces->GetItem(s.TraceIndex), name, &why), why);
  } catch (const EAbort& e) {
    FailSaying(s, e.ErrorNumber, e.what());
  }
}

void MemoryStorePloss(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name;
  ReadName(s, c.Params[0], name);
}

// --- Touchstone settings ---------------------------------------------------------------------

void MemoryTouchstoneFormat(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr int32_t kFormats[] = {0, 2, 1};  // RI, DB, MA
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  if (index >= 0 && index <= 2 && MainFrm) MainFrm->SetTouchFormat(kFormats[index]);
}

void MemoryTouchstoneFormatQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyString(RemoteSteps::TouchstoneFormatText(MainFrm ? MainFrm->TouchFormat : 0));
}

void MemoryTouchstoneOnePort(TDeviceFunctions& s, const TScpiCommand& c) {
  double port = 0.0;
  if (Fail(s, GetReal(c.Params[0], port))) return;
  std::string why;
  const int32_t status = RemoteSteps::SetTouchstoneOnePort(port, &why);
  FailSaying(s, status, why);
}

void MemoryTouchstoneOnePortQuery(TDeviceFunctions& s, const TScpiCommand&) {
  s.ReplyInteger((MainFrm ? MainFrm->SPort : 0) + 1);
}

void MemoryTouchstoneTwoPort(TDeviceFunctions& s, const TScpiCommand& c) {
  std::vector<double> values;
  GetListValues(c.Params[0], values);
  if (values.size() < 2) {
    Fail(s, 220);
    return;
  }
  std::string why;
  const int32_t status = RemoteSteps::SetTouchstoneTwoPort(values[0], values[1], &why);
  FailSaying(s, status, why);
}

// The pair a two-port save writes; one it could not save (and the setter
// would refuse) answers nothing and says why.
void MemoryTouchstoneTwoPortQuery(TDeviceFunctions& s, const TScpiCommand&) {
  int32_t a = 0, b = 0;
  std::string why;
  if (const int32_t status = RemoteSteps::TouchstoneTwoPortPair(a, b, &why)) {
    FailSaying(s, status, why);
    return;
  }
  s.ReplyString(std::to_string(a) + "," + std::to_string(b));
}

// --- Files and folders -----------------------------------------------------------------------

void MemoryCopy(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string source, destination, why;
  if (ReadName(s, c.Params[0], source) && ReadName(s, c.Params[1], destination))
    FailSaying(s, RemoteSteps::CopyFile(source, destination, &why), why);
}

void MemoryDelete(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (ReadName(s, c.Params[0], name)) FailSaying(s, RemoteSteps::DeleteFile(name, &why), why);
}

void MemoryMakeFolder(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, why;
  if (ReadName(s, c.Params[0], name)) FailSaying(s, RemoteSteps::MakeFolder(name, &why), why);
}

void MemoryTransferQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  std::string name, path, why;
  if (!ReadName(s, c.Params[0], name)) return;
  if (const int32_t status = RemoteSteps::ResolveTransferFile(name, path, &why)) {
    FailSaying(s, status, why);
    return;
  }
  C4882MsgBuffer* out = s.OutputBuffer();
  if (!out || !out->Valid) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    Fail(s, kFileNotFound);
    return;
  }
  // The header, the bytes and the reply's line end all fit the reply
  // buffer; a larger file is cut there, decided by its size.
  constexpr int32_t kHeader = 10;
  const int64_t room = std::min<int64_t>(static_cast<int64_t>(out->Capacity) - 1 - kHeader, 99999999);
  const bool truncated = st.st_size > room;
  const int32_t want = static_cast<int32_t>(truncated ? room : st.st_size);
  if (!out->Reserve(kHeader + want + 1)) {
    ::close(fd);
    Fail(s, 310);
    return;
  }
  int32_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, out->Data + kHeader + got, static_cast<size_t>(want - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<int32_t>(n);
  }
  ::close(fd);
  if (truncated) Fail(s, kQueryTruncated);
  char header[kHeader + 1];
  std::snprintf(header, sizeof header, "#8%08d", got);
  for (int32_t i = 0; i < kHeader; ++i) out->Data[i] = header[i];
  s.CommitReply(kHeader + got);
}

void MemoryCatalogQuery(TDeviceFunctions& s, const TScpiCommand&) { Fail(s, kExecutionError); }

}  // namespace ScpiHandlers
