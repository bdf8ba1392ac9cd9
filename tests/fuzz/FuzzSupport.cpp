#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/Paths.h"

namespace ovra::fuzz {
namespace {

std::string MakeScratch() {
  namespace fs = std::filesystem;
  // Memory-backed when there is one: targets that read files do so for
  // every input.
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string tmpl = (base / "ovra-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    tmpl = (fs::temp_directory_path() / "ovra-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("ovra fuzz: scratch folder");
      std::abort();
    }
  }
  return tmpl + "/";
}

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(Scratch(), ec);
}

}  // namespace

const std::string& Scratch() {
  static const std::string folder = [] {
    std::string f = MakeScratch();
    return f;
  }();
  return folder;
}

void Fail(const char* what, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "\n*** fuzz check failed: %s\n    at %s:%d\n", what, file, line);
  if (!detail.empty()) std::fprintf(stderr, "    %s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

bool& ReplayFlag() {
  static bool replaying = false;
  return replaying;
}

bool Replaying() { return ReplayFlag(); }
void SetReplaying(bool replaying) { ReplayFlag() = replaying; }

// Plain system calls: the targets write and read several files per input,
// and stream buffers are large allocations that the sanitizers fill.
std::string PutFile(const std::string& name, std::string_view bytes) {
  const std::string path = Scratch() + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open for writing", __FILE__, __LINE__, path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", __FILE__, __LINE__, path);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

std::string GetFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

TSeenTexts::TSeenTexts(size_t slots) {
  size_t n = 1024;
  while (n < slots) n <<= 1;
  slots_.assign(n, 0);
}

bool TSeenTexts::Seen(std::string_view text, uint64_t salt) {
  // The library's string hash (not instrumented for coverage, so long
  // texts cost little), with the length mixed in; 0 marks an empty slot.
  uint64_t h = std::hash<std::string_view>{}(text) ^ ((static_cast<uint64_t>(text.size()) * 0x9E3779B97F4A7C15u) + salt * 0xC2B2AE3D27D4EB4Fu);
  if (h == 0) h = 1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == h) return true;
    if (slots_[i] == 0) break;
  }
  if (used_ >= slots_.size() / 4 * 3) {
    std::fill(slots_.begin(), slots_.end(), 0);
    used_ = 0;
  }
  for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == 0) {
      slots_[i] = h;
      break;
    }
  }
  ++used_;
  return false;
}

void WriteSeed(const std::string& folder, const std::string& name, std::string_view bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "ovra fuzz: cannot write seed %s/%s\n", folder.c_str(), name.c_str());
    std::exit(1);
  }
}

}  // namespace ovra::fuzz

// The sanitizer's allocator would hand freed memory back to the system
// every few seconds and fault it in again at once: the targets allocate
// and free much per input. Keeping it changes nothing that is checked. (The
// ASAN_OPTIONS variable still overrides this.)
extern "C" const char* __asan_default_options() { return "allocator_release_to_os_interval_ms=-1"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ovra::platform::SetProgramFolder(ovra::fuzz::Scratch());
  std::atexit(ovra::fuzz::RemoveScratch);
  if (const char* seeds = std::getenv("OVRA_FUZZ_WRITE_SEEDS"); seeds && *seeds) {
    OvraFuzzWriteSeeds(seeds);
    std::exit(0);
  }
  return 0;
}
