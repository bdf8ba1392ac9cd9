#pragma once
// The channel windows as the calibration engine sees them
// (CalibrationServices.Windows: each channel's calibration store and range,
// and the active channel) and their trace lists
// (CalibrationServices.Traces) and the markers of the active trace
// (CalibrationServices.Markers), answered by the main window.
class TMainFrm;

// Installs both for the main window; removes them again where they are
// still the ones installed.
void InstallCalibrationLinks(TMainFrm& mainForm);
void RemoveCalibrationLinks();
