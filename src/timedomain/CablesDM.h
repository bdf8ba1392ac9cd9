#pragma once
// The cable catalogue: coaxial cable types with their velocity factor and
// loss, from which the user picks the cable of a channel's time-domain
// distance and loss conversion. One application-wide instance, Cables.
#include <functional>
#include <string>
#include <vector>

class TCustomIniFile;

struct TCableStd {
  std::string Type;  // at most 39 characters
  double VelocityFactor = 1.0;
  double Loss = 0.0;         // dB/m at Frequency
  double Frequency = 1000.0; // MHz
};

class TCables {
 public:
  using TNotifyEvent = std::function<void(void* sender)>;

  // Longest name kept; longer names are cut at a character boundary.
  static constexpr int32_t kMaxTypeChars = 39;
  // Rows a file or state section may hold; a larger count marks it damaged.
  static constexpr int32_t kMaxRows = 10000;

  TCables() = default;
  TCables(const TCables&) = delete;
  TCables& operator=(const TCables&) = delete;

  // Clears OnChange and fills the built-in rows.
  void DataModuleCreate();
  void DataModuleDestroy() { CableList.clear(); }

  // The fourteen built-in rows; fires OnChange.
  void RestoreDefaults();

  int32_t Count() const { return static_cast<int32_t>(CableList.size()); }
  // Out of range: "", 1.0, 0 and 1000.
  std::string GetType(int32_t i) const;
  double GetVelocityFactor(int32_t i) const;
  double GetLoss(int32_t i) const;
  double GetFrequency(int32_t i) const;

  // Store into row i when it exists; OnChange fires in every case.
  void SetType(int32_t i, const std::string& text);
  void SetVelocityFactor(int32_t i, double value);
  void SetLoss(int32_t i, double value);
  void SetFrequency(int32_t i, double value);

  // Inserts "New cable" after row i (after the last row when i lies beyond
  // it); fires OnChange.
  void AddCable(int32_t i);
  // Removes row i and fires OnChange; out of range: nothing.
  void DeleteCable(int32_t i);

  // Sections "CableList" and "Cable1".."CableN".
  void SaveToIni(TCustomIniFile& ini) const;
  // Replaces the list when the store holds a version-1 list; fires nothing.
  // False (list unchanged) for another version or a damaged count.
  bool LoadFromIni(TCustomIniFile& ini);

  // A bare name goes into the "Cable" folder, ".cbl" is added when the
  // name has none. The file is replaced only once the new one is written;
  // EFileError when the name cannot name a file or the write fails.
  void SaveToFile(const std::string& fileName) const;
  // False (list unchanged) when the file is missing, unreadable, of
  // another version or damaged.
  bool LoadFromFile(const std::string& fileName);

  std::vector<TCableStd> CableList;
  TNotifyEvent OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

// The one instance (created at start-up right after the device module);
// nullptr before and after.
extern TCables* Cables;

// The first maxChars characters of a UTF-8 text, never splitting one.
std::string CutTypeName(const std::string& text, int32_t maxChars = TCables::kMaxTypeChars);
