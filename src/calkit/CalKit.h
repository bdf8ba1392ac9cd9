#pragma once
// Calibration kits and the list of all kits.
//
// A kit holds its standards as children in slot order: 0 Short, 1 Open,
// 2 Load, 3 Thru, and in the automatic calibration module's kit also 4 Open2
// and 5 Load2. The list always holds the 50 kits of the built-in table and,
// while the automatic calibration module calibrates, its kit as a 51st.
#include <cstdint>
#include <string>

#include "calkit/CalStd.h"
#include "core/FStorage.h"

enum : int { kSlotShort = 0, kSlotOpen = 1, kSlotLoad = 2, kSlotThru = 3, kSlotOpen2 = 4, kSlotLoad2 = 5 };

class TCalKit : public TFContainer {
 public:
  TCalKit(TFObject* owner, const std::string& label, const std::string& description);

  void Init() override {}
  void BeforeAdd(TFObject* child) override { (void)child; }

  // Short name shown in lists (key "Name" in kit files); empty = free slot.
  std::string Label, DefLabel;
  std::string Description, DefDescription;

  // The standard of a slot, or nullptr when the kit has no such slot.
  TCalStd* Std(int slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < Children.size() ? static_cast<TCalStd*>(Children[slot]) : nullptr;
  }
  // Same without the range check (the slot must exist).
  TCalStd& StdAt(int slot) const { return *static_cast<TCalStd*>(Children[static_cast<size_t>(slot)]); }

  // Both store and announce the text, also when it is unchanged.
  void SetLabel(const std::string& text);
  void SetDescription(const std::string& text);
  // Label, description and slots 0..3 equal their defaults.
  bool IsDefault() const;
  // Label, description and slots 0..3 back to their defaults; announces nothing.
  void RestoreDefaults();
};

// Type keyword of a slot for remote queries ("SHORt", "OPEN", "LOAD",
// "THRU", otherwise "NONE"); the kit is not looked at.
std::string StdTypeName(const TCalKit* kit, int slot);

class TCalKits : public TFContainer {
 public:
  explicit TCalKits(TFObject* owner);

  void Init() override {}
  void BeforeAdd(TFObject* child) override { (void)child; }

  int32_t ActiveKitIndex = 0;
  int32_t SavedKitIndex = 0;
  TCalKit* ECalKit = nullptr;

  int Count() const { return static_cast<int>(Children.size()); }
  // The kit at an index (must exist).
  TCalKit& Kit(int index) const { return *static_cast<TCalKit*>(Children[static_cast<size_t>(index)]); }
  // The selected kit, or nullptr when the list is empty.
  TCalKit* ActiveKit() const {
    return ActiveKitIndex >= 0 && ActiveKitIndex < Count() ? &Kit(ActiveKitIndex) : nullptr;
  }

  // Selects a labelled kit and takes the system impedance from its Load.
  void SelectKit(int index);
  // Appends and selects the automatic calibration module's kit (once).
  TCalKit* AddECalKit(const std::string& label, double impedance);
  // Removes that kit again and returns to the earlier selection.
  void RemoveECalKit();
};
