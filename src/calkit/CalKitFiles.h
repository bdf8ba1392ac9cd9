#pragma once
// Calibration kit files: ".ckd" files named by the user or a remote client,
// and the per-kit files CalKit\CalKitNN.dat that keep every kit that differs
// from its built-in state. Both have the same INI layout; the reader also
// takes the foreign layout ([CalKit] "Label", index section [CLSs] and one
// section "STD0<n>" per standard).
#include <string>
#include <vector>

#include "calkit/CalKit.h"
#include "core/FastIni.h"

// Data-line numbers: a frequency as "0" or with 12 significant digits
// (1.00000000000E+06); a value as "0" or signed with 10 significant digits
// (+5.000000000E-01). Each is preceded by a blank when the line is not empty.
void AppendFrequencyText(std::string& line, double value);
void AppendValueText(std::string& line, double value);

void WriteCalStdIni(const TCalStd& std, TCustomIniFile& ini, const std::string& section);
void ReadCalStdIni(TCalStd& std, TCustomIniFile& ini, const std::string& section);
void ReadForeignCalStd(TCalStd& std, TCustomIniFile& ini, const std::string& section);
void WriteCalKitIni(const TCalKit& kit, TCustomIniFile& ini);
// Whether the store holds a kit: its section [CalKit] has the key "Name"
// (this program's layout) or "Label" (the foreign layout).
bool HoldsCalKit(TCustomIniFile& ini);
// Reads the kit from the store; false, the kit untouched, where the store
// holds no kit (HoldsCalKit).
bool ReadCalKitIni(TCalKit& kit, TCustomIniFile& ini);

// A name without folder goes into the CalKit folder of the program folder
// (created when missing); ".ckd" is added to a name without extension.
std::string CompleteCalKitFileName(const std::string& fileName);
// Writes the kit to the file, replacing it whole. Throws EFileError when the
// file cannot be written; an existing file is then left as it was.
void ExportCalKit(const TCalKit& kit, const std::string& fileName);
// Reads the kit from the file when it exists, then sets the system impedance
// from the selected kit's Load and announces the kit. Throws EFileError for a
// file that exists but cannot be read, and EAbort naming the file for one
// that was cut short or damaged or holds no kit, and for a folder or a pipe
// at the name (saying which); the kit is then left as it was.
void ImportCalKit(TCalKit& kit, const std::string& fileName);

// The CalKit folder of the program folder, with a trailing '/'.
std::string CalKitFolder();
// CalKit folder + "CalKit%02d.dat" of index + 1.
std::string UserKitFileName(int index);
// Per-kit files of every kit of the list: written for kits that differ from
// their built-in state, deleted for the others except the kits of
// keepFiles (whose files the start found and did not take for a changed
// kit: they stay as they are). False when some file could not be written
// or deleted, with failures (when given) holding the reason of each, the
// file named in it; the other kits are saved all the same.
bool SaveUserKits(const TCalKits& kits, const std::vector<int>& keepFiles = {},
                  std::vector<std::string>* failures = nullptr);
// What LoadUserKits refused: the files that could not be read, were cut
// short or damaged or hold no kit, each with the message naming it (and
// the copy of it kept beside it, core/DamagedFile.h KeepUnreadFile, as the
// end writes a changed kit's file anew), the folders and pipes at a kit
// file's name (which no write replaces), and the indexes of their kits
// (left as built in). BuiltIn: the indexes of the kits whose files were
// read and left them as built in (a file that says no more than the
// table, or whose Touchstone files could not be loaded).
struct TUserKitsLoad {
  std::vector<std::string> Messages;
  std::vector<int> Refused;
  std::vector<int> BuiltIn;
};
// Lays the per-kit files over the kits. A file that cannot be read, was
// cut short or damaged or holds no kit is refused whole; the others are
// read.
TUserKitsLoad LoadUserKits(TCalKits& kits);
