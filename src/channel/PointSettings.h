#pragma once
// The hardware block of one raw point: 36 consecutive 32-bit words with the
// register fields of the point's synthesizers and its path choice. The
// scanner's command builders copy these words into their packets, so the
// word layout is fixed:
//
//   words 0-6    signal synthesizer, TRffcFields          model kinds 0-3
//   words 7-13   heterodyne synthesizer, TRffcFields      model kinds 0-3
//   words 14-20  transfer synthesizer, TRffcFields        model kind 2
//   words 21-26  signal synthesizer, TStwFields           model kinds 4-9
//   words 27-32  heterodyne synthesizer, TStwFields       model kinds 4-9
//   word 33      first byte: IF-path selector flag        model kinds 4-6
//   word 34      IF path index 0, 1 or 2                  model kinds 7-9
//   word 35      reference path index 0 or 2              model kinds 7-9
//
// Words that a model kind does not use carry no meaning for that kind. A
// raw point stores the block as plain words (TRawPoint::Settings); the
// conversions below go field by field, so they do not depend on the byte
// order, and the static checks below make the structure a byte-exact view
// of those words on the (little-endian) targets the program runs on.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/FPoint.h"
#include "hardware/SynthFields.h"

struct TPointSettings {
  TRffcFields Signal;         // words 0-6
  TRffcFields Heterodyne;     // words 7-13
  TRffcFields Transfer;       // words 14-20
  TStwFields StwSignal;       // words 21-26
  TStwFields StwHeterodyne;   // words 27-32
  uint8_t IFSelector = 0;     // word 33, first byte
  uint8_t Word33Rest[3] = {0, 0, 0};
  int32_t IFPath = 0;         // word 34
  int32_t RefPath = 0;        // word 35

  static constexpr size_t kWords = 36;
  static constexpr size_t kSignalWord = 0;
  static constexpr size_t kHeterodyneWord = 7;
  static constexpr size_t kTransferWord = 14;
  static constexpr size_t kStwSignalWord = 21;
  static constexpr size_t kStwHeterodyneWord = 27;
  static constexpr size_t kIFSelectorWord = 33;
  static constexpr size_t kIFPathWord = 34;
  static constexpr size_t kRefPathWord = 35;

  // The block as stored words, and back.
  void StoreWords(TPointWords& w) const {
    Signal.StoreWords(&w[kSignalWord]);
    Heterodyne.StoreWords(&w[kHeterodyneWord]);
    Transfer.StoreWords(&w[kTransferWord]);
    StwSignal.StoreWords(&w[kStwSignalWord]);
    StwHeterodyne.StoreWords(&w[kStwHeterodyneWord]);
    w[kIFSelectorWord] = static_cast<int32_t>(
        static_cast<uint32_t>(IFSelector) | static_cast<uint32_t>(Word33Rest[0]) << 8 |
        static_cast<uint32_t>(Word33Rest[1]) << 16 | static_cast<uint32_t>(Word33Rest[2]) << 24);
    w[kIFPathWord] = IFPath;
    w[kRefPathWord] = RefPath;
  }
  TPointWords ToWords() const {
    TPointWords w{};
    StoreWords(w);
    return w;
  }
  static TPointSettings FromWords(const TPointWords& w) {
    TPointSettings s;
    s.Signal = TRffcFields::FromWords(&w[kSignalWord]);
    s.Heterodyne = TRffcFields::FromWords(&w[kHeterodyneWord]);
    s.Transfer = TRffcFields::FromWords(&w[kTransferWord]);
    s.StwSignal = TStwFields::FromWords(&w[kStwSignalWord]);
    s.StwHeterodyne = TStwFields::FromWords(&w[kStwHeterodyneWord]);
    const auto w33 = static_cast<uint32_t>(w[kIFSelectorWord]);
    s.IFSelector = static_cast<uint8_t>(w33);
    s.Word33Rest[0] = static_cast<uint8_t>(w33 >> 8);
    s.Word33Rest[1] = static_cast<uint8_t>(w33 >> 16);
    s.Word33Rest[2] = static_cast<uint8_t>(w33 >> 24);
    s.IFPath = w[kIFPathWord];
    s.RefPath = w[kRefPathWord];
    return s;
  }

  friend bool operator==(const TPointSettings&, const TPointSettings&) = default;
};

static_assert(sizeof(TPointSettings) == TPointSettings::kWords * 4);
static_assert(sizeof(TPointSettings) == sizeof(TPointWords));
static_assert(offsetof(TPointSettings, Signal) == TPointSettings::kSignalWord * 4);
static_assert(offsetof(TPointSettings, Heterodyne) == TPointSettings::kHeterodyneWord * 4);
static_assert(offsetof(TPointSettings, Transfer) == TPointSettings::kTransferWord * 4);
static_assert(offsetof(TPointSettings, StwSignal) == TPointSettings::kStwSignalWord * 4);
static_assert(offsetof(TPointSettings, StwHeterodyne) == TPointSettings::kStwHeterodyneWord * 4);
static_assert(offsetof(TPointSettings, IFSelector) == TPointSettings::kIFSelectorWord * 4);
static_assert(offsetof(TPointSettings, IFPath) == TPointSettings::kIFPathWord * 4);
static_assert(offsetof(TPointSettings, RefPath) == TPointSettings::kRefPathWord * 4);
static_assert(std::endian::native == std::endian::little,
              "the flag bytes of the settings block are laid out for a little-endian target");
