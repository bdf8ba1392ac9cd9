#pragma once
// CSV export of one trace and of all traces of a channel.
//
// One line per point, ended by CR LF, no header: the stimulus in remote
// units (Hz, seconds, metres or feet), then two numbers per trace, the
// trace's read-out pair in its current format (the first in remote units).
// Every number has the form "-d.ddddddddE+xx" (nine significant digits, at
// least two exponent digits), written without regard to the locale; a
// value that is not negative gets one blank after its ", " separator so
// that the columns line up with the minus signs.
//
// A bare name goes into the CSV folder below the program folder (created
// when missing); a name without extension gets ".csv". The file is written
// through a temporary file and renamed over an existing one, so a failed
// write leaves the old file as it was; the failure raises EFileError.
// A large file is formatted in blocks of rows on a few threads, each block
// written as soon as it and those before it are ready.
#include <cstddef>
#include <string>

class TMeasurement;
class TMeasureList;

// The number format of the files: "%.8E" of the C library, locale-free.
// Not-a-number is "NAN", infinities "INF" and "-INF". Appends to out.
void AppendCsvNumber(std::string& out, double value);
// ", " + (one blank unless the value is negative) + the number.
void AppendCsvField(std::string& out, double value);

// The file name an export writes: the CSV folder for a bare name (created
// when createFolder is set), ".csv" when there is no extension. EFileError
// when the name cannot name a file.
std::string ResolveCsvFileName(const std::string& fileName, bool createFolder = true);

// The text of one trace / of a channel's traces (what the writers write).
std::string TraceCsvText(const TMeasurement& trace);
// Every trace is read at the point indexes of the active trace; a trace
// that holds fewer points gives "NAN" for both of its numbers there.
std::string ChannelCsvText(const TMeasureList& list);

// The writer of a whole channel (one trace: TMeasurement::SaveToCsv).
void SaveChannelCsv(const TMeasureList& list, const std::string& fileName);
