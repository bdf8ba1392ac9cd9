#pragma once
// What the subsystems below the application shell ask of the main window.
//
// The remote-control sessions (and later the automation objects) reach the
// main window's operations through this interface. The main window
// implements it and installs itself into the global ShellServices when it
// is created, and removes itself when it goes. The pointer may be null (no
// main window yet, or in tests of the lower subsystems): callers then act
// as if there were no channel and the call did nothing. GUI thread only.
#include <cstdint>

class TRangeView;

class IShellServices {
 public:
  virtual ~IShellServices() = default;
  // Presets the instrument: stops the sweep, enables the local controls,
  // presets the calibrator and loads the default state (the sweep restarts).
  virtual void Preset() = 0;
  // Number of channel windows of the current layout (1..16).
  virtual int32_t ChannelCount() const = 0;
  // The channel window of a 0-based channel index (0..15); null when absent.
  virtual TRangeView* GetRangeView(int32_t channel) const = 0;
  // Number of traces of a channel window; 0 when the window is absent.
  virtual int32_t TraceCount(int32_t channel) const = 0;
};

struct TShellServices {
  IShellServices* Shell = nullptr;
};

inline TShellServices ShellServices;
