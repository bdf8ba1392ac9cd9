#pragma once
// Whole-file reads and safe whole-file writes.
//
// Every settings or data file is written to a temporary file in the same
// folder, flushed, and renamed over the target, so a failed or interrupted
// write leaves the previous file intact.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ovra::platform {

// Reads the whole file into data. False (with a reason in error when
// given) when the file is missing, is no regular file (a folder, a pipe:
// never waited for) or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data, std::string* error = nullptr);

// The bytes of a whole file in a buffer that is not cleared before the file
// is read into it (a large file's reader saves the clearing).
struct TFileBytes {
  std::unique_ptr<char[]> Data;
  size_t Size = 0;
  std::string_view View() const { return {Data.get(), Size}; }
};
bool ReadWholeFile(const std::string& path, TFileBytes& bytes, std::string* error = nullptr);

// A regular file opened for reading at given offsets, from several threads
// at once.
class TFileReader {
 public:
  TFileReader() = default;
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  // False (with a reason in error when given) when the file is missing, is
  // not a regular file or cannot be opened.
  bool Open(const std::string& path, std::string* error = nullptr);
  // The size when it was opened.
  uint64_t Size() const { return size_; }
  // Reads up to n bytes from offset into dst: the count read, fewer only at
  // the end of the file, or -1 when reading fails.
  int64_t ReadAt(uint64_t offset, char* dst, size_t n) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// What path names where that is no regular file: "it is a folder, not a
// file", "it is a pipe (FIFO), not a file", a socket or a device, also
// where a symbolic link at path leads to it; where the links on its way
// cannot be followed (a loop), that (LinkNotFollowed); "" for a regular
// file and for a path that names nothing.
std::string NotAFileReason(const std::string& path);

// The words of every refusal of a name whose links cannot be followed, on
// every road (a write, a start's read, a remote name): "Cannot follow the
// link \"<path>\": " and the system's reason for err ("Too many levels of
// symbolic links" for a loop).
std::string LinkNotFollowed(const std::string& path, int err);

// The file that a write or a delete of path acts on: path itself, or,
// where a symbolic link stands at path, the name it leads to (through
// every link on the way; a relative link leads from its own folder), also
// where nothing stands there yet. False (with a reason in error when
// given) for a loop of links or a link that cannot be read.
bool FileBehindLinks(const std::string& path, std::string& file, std::string* error = nullptr);

// Writes data to path through a temporary file and a rename. False (with
// a reason in error) when anything fails; the old file is then untouched
// and the temporary file removed. A path that names no regular file
// (NotAFileReason) is never replaced: the write is refused with the
// reason. A symbolic link at path stays: the file it leads to
// (FileBehindLinks) is written, through a temporary file in that file's
// folder. The new file has the permissions of the one it replaces, with
// read permission for its owner. The data are synced to the disk before
// the rename and the folder after it. Temporary files that earlier writes
// of the same file left behind (see RemoveStaleTemporaries) are removed
// first.
bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error = nullptr);

// Removes the temporary files an interrupted WriteFileAtomic of path left
// in its folder: regular files of this user named "." + the file name +
// ".tmp" + six letters or digits that no write still holds (a write holds
// its temporary file locked from its creation to its rename, so that the
// write of another thread or program in the same folder is left alone).
// Nothing else is touched. Returns how many were removed.
size_t RemoveStaleTemporaries(const std::string& path);

// The same for every file of a folder: the temporary files that interrupted
// writes of any file left there ("." + a file name + ".tmp" + six letters
// or digits, regular, of this user, held by no write). Folders inside are
// not entered. Returns how many were removed.
size_t RemoveStaleTemporariesIn(const std::string& folder);

// For a handler of a signal that ends the process at once: removes the
// temporary files of the writes under way in this process, whose renames
// will not come; the files they were to replace stay as they were.
// Async-signal-safe. (A temporary file made in the last instants before the
// signal may escape it; the next start's RemoveStaleTemporariesIn takes
// it.)
void RemoveTemporariesOfWritesUnderWay();

// Keeps a copy of the file at path beside it, before something replaces a
// file that could not be read: under path + ".damaged", or where that name
// is taken by another file, path + ".damaged-2", "-3" and so on. A name
// that holds the same file already (kept at an earlier start, the file
// unchanged since, or a start racing this one) is used again, so that no
// second copy of the same bytes is made; an earlier copy is never
// overwritten. The file is copied and compared in pieces, never held in
// memory whole. A file that cannot be read is kept as a second link to it.
// Where a symbolic link stands at path, the file it leads to is kept,
// beside the link. True with the name in kept; false (with a reason in
// error) when no copy could be made: the path leads to no regular file (a
// folder, a pipe, nothing), the system refused, or the names run out (999
// copies, through "-999"). The file itself is not touched.
bool KeepFileBeside(const std::string& path, std::string& kept, std::string* error = nullptr);

// The same for data that come in pieces: next(piece) sets the next piece
// and returns true, or returns false after the last one. The pieces are
// written in order; a piece stays valid until next is called again.
bool WriteFileAtomicPieces(const std::string& path, const std::function<bool(std::string_view& piece)>& next,
                           std::string* error = nullptr);

// Removes a file; true when it is gone afterwards (also when it never was).
// A pipe, a socket or a device at the name stays (false), as a folder does.
// A symbolic link at the name stays too: the file it leads to is removed
// (FileBehindLinks), and a link to a folder, a pipe or a device leaves
// them. False comes with a reason in error when given: "Cannot delete file
// \"<path>\": " and what stands there or the system's reason.
bool DeleteFileIfExists(const std::string& path, std::string* error = nullptr);

}  // namespace ovra::platform
