/*
 * Reads a text description of a simulated rig, builds the rig from it and, when asked, follows
 * later edits of the file. Parsing takes two passes: the first splits the text into sections of
 * name=value pairs with their line numbers, the second checks each section and fills a
 * TSimRigConfig. Loading adds the file's folder, against which measurement file names are
 * resolved; applying hands the settings, analyzers, links and modules to a TSimRig in that order.
 * The watcher reads the file through the same loader, but carries over just the devices under test
 * and the two-port links, so the rest of an edit needs a new rig.
 */
#include "platform/usbsim/SimRigConfig.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

namespace ovra::usbsim {

namespace {

// Text of blanks alone gives an empty string, since both ends meet. The cast to unsigned char
// matters here and in Lower: the character functions are undefined for negative values, which
// bytes above 0x7F have where char is signed.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Locale-free number parsing of the whole text.
bool ToDouble(const std::string& text, double& v) {
  // The stream must reach its end for the text to count, so "12x" and "12 " are refused, as is
  // empty text. The classic locale keeps the decimal point a point whatever locale the program has
  // set.
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> v;
  return !in.fail() && in.eof() && std::isfinite(v);
}

bool ToInt(const std::string& text, long long lo, long long hi, long long& v) {
  double d = 0.0;
  if (!ToDouble(text, d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
    return false;
  v = static_cast<long long>(d);
  return true;
}

// A name starting with a slash, or an empty folder, leaves the name as it is apart from turned
// backslashes. Example: folder "rigs" and name "duts\a.s1p" give "rigs/duts/a.s1p".
std::string JoinFolder(const std::string& folder, const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty() || n[0] == '/' || folder.empty()) return n;
  return folder.back() == '/' ? folder + n : folder + "/" + n;
}

struct Section {
  std::string kind;  // "rig", "analyzer", "link"
  int index = 0;
  // Line of the section header, used to report faults that belong to a combination of keys rather
  // than to one of them.
  int line = 0;
  std::vector<std::pair<std::string, std::string>> keys;  // lower-case names
  // Runs parallel to keys: lines[i] is where keys[i] stood, so both must grow together.
  std::vector<int> lines;
};

}  // namespace

// Returns false with the first problem in why. out is cleared at the start and filled section by
// section, so after a failure it may hold part of the description and must not be applied.
bool ParseSimRigConfig(const std::string& text, const std::string& baseFolder, TSimRigConfig& out, std::string& why) {
  out = TSimRigConfig{};
  std::vector<Section> sections;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  // Returns false so that each check can report and leave in a single return statement.
  auto fail = [&](int line, const std::string& msg) {
    why = "line " + std::to_string(line) + ": " + msg;
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    // A UTF-8 byte order mark would otherwise hide the opening bracket of a header on the first
    // line.
    if (lineNo == 1 && raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    // A comment starts at the first ; or # anywhere in the line, so a value, file names included,
    // cannot contain either character.
    const size_t comment = raw.find_first_of(";#");
    std::string line = Trim(comment == std::string::npos ? raw : raw.substr(0, comment));
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail(lineNo, "bad section header");
      // The header is lower-cased as a whole, so [Analyzer 3] and [analyzer 3] are the same. A
      // lone "[" was refused by the check above, which keeps size() - 2 from wrapping around.
      std::istringstream h(Lower(Trim(line.substr(1, line.size() - 2))));
      Section s;
      s.line = lineNo;
      h >> s.kind;
      std::string rest;
      if (s.kind == "analyzer" || s.kind == "link" || s.kind == "ecal") {
        long long idx = 0;
        // A link's number is checked for range but used no further: its ends come from the keys A
        // and B, and two links may carry the same number.
        if (!(h >> rest) || !ToInt(rest, 0, s.kind == "link" ? 255 : kSimDeviceCount - 1, idx))
          return fail(lineNo, "section needs an index");
        s.index = static_cast<int>(idx);
      } else if (s.kind != "rig") {
        return fail(lineNo, "unknown section");
      }
      // Anything left after the kind and its index is an error, so "[rig 1]" and "[analyzer 1 2]"
      // are both refused.
      if (h >> rest) return fail(lineNo, "bad section header");
      sections.push_back(std::move(s));
      continue;
    }
    // Several key=value pairs may share a line, separated by blanks.
    if (sections.empty()) return fail(lineNo, "key outside a section");
    // Splitting at blanks means that neither "Model = 3" nor a file name with a blank in it is
    // accepted. The first equals sign divides the word, so a value may contain further ones.
    // Values keep their case here, which file names and module serials need.
    std::istringstream words(line);
    std::string word;
    std::string pending;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) return fail(lineNo, "expected name=value");
      std::string name = Lower(Trim(word.substr(0, eq)));
      std::string value = Trim(word.substr(eq + 1));
      if (value.empty()) return fail(lineNo, "empty value for " + name);
      sections.back().keys.emplace_back(name, value);
      sections.back().lines.push_back(lineNo);
    }
  }
  // Shared by analyzers and calibration modules, because both occupy a device index: [analyzer 2]
  // and [ecal 2] in one description collide.
  std::vector<bool> seen(kSimDeviceCount, false);
  for (const Section& s : sections) {
    if (s.kind == "rig") {
      // Keys are taken in the order written, so a repeated key overrides the earlier one. The same
      // holds for the other section kinds.
      for (size_t i = 0; i < s.keys.size(); ++i) {
        const auto& [k, v] = s.keys[i];
        const int ln = s.lines[i];
        double d = 0;
        long long n = 0;
        if (k == "speed") {
          const std::string lv = Lower(v);
          if (lv == "fast") out.Speed = TSimSpeed::Fast;
          else if (lv == "realistic") out.Speed = TSimSpeed::Realistic;
          else return fail(ln, "Speed is Fast or Realistic");
        } else if (k == "noise") {
          if (!ToDouble(v, d) || d < 0 || d > 1) return fail(ln, "Noise is 0..1");
          out.Noise = d;
        } else if (k == "seed") {
          if (!ToInt(v, 0, 1ll << 52, n)) return fail(ln, "bad Seed");
          out.Seed = static_cast<uint64_t>(n);
        } else if (k == "temperaturereports") {
          if (!ToInt(v, 0, 1, n)) return fail(ln, "TemperatureReports is 0 or 1");
          out.TemperatureReports = n != 0;
        } else if (k == "watch") {
          if (!ToInt(v, 0, 1, n)) return fail(ln, "Watch is 0 or 1");
          out.Watch = n != 0;
        } else {
          return fail(ln, "unknown key " + k);
        }
      }
    } else if (s.kind == "analyzer") {
      if (seen[static_cast<size_t>(s.index)]) return fail(s.line, "analyzer listed twice");
      seen[static_cast<size_t>(s.index)] = true;
      TSimRigConfig::Analyzer a;
      a.DeviceIndex = s.index;
      // Defaults follow the device index, so a bare [analyzer 3] gets serial 1003 and variant 3 of
      // both the error model and the level law. The keys below override them.
      a.Setup.Serial = static_cast<uint32_t>(1000 + s.index);
      a.Setup.Errors = TSimErrorModel::Variant(s.index);
      a.Setup.Level = TSimLevelLaw::Variant(s.index);
      std::string dut = "open", topology = "series", file;
      double r = 50.0, l = 0.0, c = 0.0;
      bool haveVariant = false;
      // NAN marks a value that was not given; zero could not, since 0 dB is a valid entry.
      double dirDb = NAN, matchDb = NAN, trackDb = NAN;
      for (size_t i = 0; i < s.keys.size(); ++i) {
        const auto& [k, v] = s.keys[i];
        const int ln = s.lines[i];
        double d = 0;
        long long n = 0;
        if (k == "model") {
          if (!ToInt(v, 0, kSimModelCount - 1, n)) return fail(ln, "Model is 0..9");
          a.Setup.Model = static_cast<int>(n);
        } else if (k == "serial") {
          if (!ToInt(v, 0, 0xFFFFFFFFll, n)) return fail(ln, "bad Serial");
          a.Setup.Serial = static_cast<uint32_t>(n);
        } else if (k == "boot" || k == "standby") {
          if (!ToInt(v, 0, 1, n)) return fail(ln, k + " is 0 or 1");
          (k == "boot" ? a.Setup.Boot : a.Setup.Standby) = n != 0;
        } else if (k == "powercaps" || k == "powersource") {
          if (!ToInt(v, 0, k == "powercaps" ? 255 : 2, n)) return fail(ln, "bad " + k);
          (k == "powercaps" ? a.Setup.PowerCaps : a.Setup.PowerSource) = static_cast<uint8_t>(n);
        } else if (k == "temperature") {
          if (!ToDouble(v, d) || d < -128 || d > 127.75) return fail(ln, "bad Temperature");
          a.Setup.TemperatureC = d;
        } else if (k == "dut") {
          dut = Lower(v);
        } else if (k == "r" || k == "l" || k == "c") {
          if (!ToDouble(v, d) || d < 0) return fail(ln, "bad " + k);
          (k == "r" ? r : k == "l" ? l : c) = d;
        } else if (k == "topology") {
          topology = Lower(v);
        } else if (k == "file") {
          file = v;
        } else if (k == "errorvariant") {
          if (!ToInt(v, 0, 1000, n)) return fail(ln, "bad ErrorVariant");
          // Replaces the whole error model, which is why the single dB values are kept aside until
          // all keys have been read.
          a.Setup.Errors = TSimErrorModel::Variant(static_cast<int>(n));
          haveVariant = true;
        } else if (k == "levelvariant") {
          if (!ToInt(v, 0, 1000, n)) return fail(ln, "bad LevelVariant");
          a.Setup.Level = TSimLevelLaw::Variant(static_cast<int>(n));
        } else if (k == "referenceerrorppm") {
          if (!ToDouble(v, d) || d < -100 || d > 100) return fail(ln, "ReferenceErrorPpm is -100..100");
          // From parts per million to a relative error: 1.5 becomes 1.5e-6.
          a.Setup.ReferenceError = d * 1e-6;
        } else if (k == "factoryimage") {
          if (!ToInt(v, 0, 1, n)) return fail(ln, "FactoryImage is 0 or 1");
          a.Setup.FactoryImage = n != 0;
        } else if (k == "directivitydb" || k == "sourcematchdb" || k == "trackingdb") {
          if (!ToDouble(v, d) || d > 20 || d < -200) return fail(ln, "bad " + k);
          (k == "directivitydb" ? dirDb : k == "sourcematchdb" ? matchDb : trackDb) = d;
        } else {
          return fail(ln, "unknown key " + k);
        }
      }
      (void)haveVariant;
      // Applied after the loop, so an explicit dB value wins over ErrorVariant whichever of them
      // comes first in the section.
      if (!std::isnan(dirDb)) a.Setup.Errors.DirectivityDb = dirDb;
      if (!std::isnan(matchDb)) a.Setup.Errors.SourceMatchDb = matchDb;
      if (!std::isnan(trackDb)) a.Setup.Errors.TrackingDb = trackDb;
      // The device is built once all keys are known, so Dut, File, Topology and R, L, C may come
      // in any order. R, L, C and Topology count for Dut=RLC alone, and without them it is 50, 0,
      // 0 in series.
      if (dut == "open") a.Setup.Dut = SimOpen();
      else if (dut == "short") a.Setup.Dut = SimShort();
      else if (dut == "load") a.Setup.Dut = SimLoad();
      else if (dut == "rlc") {
        if (topology != "series" && topology != "parallel") return fail(s.line, "Topology is Series or Parallel");
        a.Setup.Dut = std::make_shared<TSimRlc>(r, l, c, topology == "parallel");
      } else if (dut == "file") {
        if (file.empty()) return fail(s.line, "Dut=File needs File=");
        auto ts = std::make_shared<TSimTouchstone>();
        std::string err;
        if (!ts->Load(JoinFolder(baseFolder, file), err)) return fail(s.line, err);
        a.Setup.Dut = ts;
      } else {
        return fail(s.line, "unknown Dut " + dut);
      }
      out.Analyzers.push_back(std::move(a));
    } else if (s.kind == "link") {
      TSimRigConfig::TwoPort link;
      std::string kind = "thru", file;
      double delay = 0.0, loss = 0.0;
      bool haveA = false, haveB = false;
      for (size_t i = 0; i < s.keys.size(); ++i) {
        const auto& [k, v] = s.keys[i];
        const int ln = s.lines[i];
        double d = 0;
        long long n = 0;
        if (k == "a" || k == "b") {
          if (!ToInt(v, 0, kSimDeviceCount - 1, n)) return fail(ln, "bad port " + k);
          (k == "a" ? link.A : link.B) = static_cast<int>(n);
          (k == "a" ? haveA : haveB) = true;
        } else if (k == "kind") {
          kind = Lower(v);
        } else if (k == "delay") {
          if (!ToDouble(v, d) || d < 0 || d > 1e-3) return fail(ln, "bad Delay");
          delay = d;
        } else if (k == "lossdb") {
          if (!ToDouble(v, d) || d < 0 || d > 200) return fail(ln, "bad LossDb");
          loss = d;
        } else if (k == "file") {
          file = v;
        } else {
          return fail(ln, "unknown key " + k);
        }
      }
      if (!haveA || !haveB || link.A == link.B) return fail(s.line, "a link joins two different analyzers A and B");
      if (kind == "thru") {
        link.Net = std::make_shared<TSimThru>(delay, loss);
      } else if (kind == "file") {
        auto ts = std::make_shared<TSimTouchstone>();
        std::string err;
        // The tests run left to right, so the port count is asked for only after a successful
        // load. The message follows the same order: no file name, then the loader's own text, then
        // a file that loaded without having two ports.
        if (file.empty() || !ts->Load(JoinFolder(baseFolder, file), err) || ts->Ports() != 2)
          return fail(s.line, file.empty() ? "Kind=File needs File=" : err.empty() ? "not a two-port file" : err);
        link.Net = ts;
      } else {
        return fail(s.line, "unknown Kind " + kind);
      }
      out.Links.push_back(std::move(link));
    } else if (s.kind == "ecal") {
      if (seen[static_cast<size_t>(s.index)]) return fail(s.line, "device index listed twice");
      seen[static_cast<size_t>(s.index)] = true;
      TSimRigConfig::ECal m;
      m.DeviceIndex = s.index;
      for (size_t i = 0; i < s.keys.size(); ++i) {
        const auto& [k, v] = s.keys[i];
        const int ln = s.lines[i];
        double d = 0;
        long long n = 0;
        if (k == "type") {
          if (!ToInt(v, 0, 65535, n)) return fail(ln, "Type is 0..65535");
          m.Spec.Type = static_cast<int>(n);
        } else if (k == "serial") {
          if (v.size() > 8) return fail(ln, "Serial has at most 8 characters");
          m.Spec.Serial = v;
        } else if (k == "points") {
          if (!ToInt(v, 1, 20000, n)) return fail(ln, "Points is 1..20000");
          m.Spec.Factory.Points = static_cast<int>(n);
        } else if (k == "starthz" || k == "stophz") {
          if (!ToDouble(v, d) || d < 0 || d > 1e12) return fail(ln, "bad " + k);
          (k == "starthz" ? m.Spec.Factory.StartHz : m.Spec.Factory.StopHz) = d;
        } else if (k == "chartemperature" || k == "temperature") {
          if (!ToDouble(v, d) || d < -100 || d > 127) return fail(ln, "bad " + k);
          (k == "temperature" ? m.TemperatureC : m.Spec.Factory.TemperatureC) = d;
        } else if (k == "a" || k == "b" || k == "c" || k == "d") {
          if (!ToInt(v, -1, kSimDeviceCount - 1, n)) return fail(ln, "an analyzer index or -1");
          // The key letter selects the cable slot: a is 0, b is 1, up to d, which is 3. Names are
          // already lower-case here.
          m.Cables[static_cast<size_t>(k[0] - 'a')] = static_cast<int>(n);
        } else {
          return fail(ln, "unknown key " + k);
        }
      }
      // Copied after the loop so that both tables span the same frequencies, wherever StartHz and
      // StopHz stood in the section.
      m.Spec.Termo.StartHz = m.Spec.Factory.StartHz;
      m.Spec.Termo.StopHz = m.Spec.Factory.StopHz;
      out.Modules.push_back(std::move(m));
    }
  }
  return true;
}

// Reads the whole file, then parses it with the file's own folder as base, so "rigs/bench.ini"
// makes File=a.s1p mean "rigs/a.s1p". Without a slash in the name the base is empty and such names
// are relative to the working directory. Binary mode leaves carriage returns in the text; the
// parser trims them as blanks.
bool LoadSimRigConfig(const std::string& fileName, TSimRigConfig& out, std::string& why) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    why = "cannot open " + fileName;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string folder;
  std::string name = fileName;
  for (char& c : name)
    if (c == '\\') c = '/';
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) folder = name.substr(0, slash);
  return ParseSimRigConfig(ss.str(), folder, out, why);
}

// Links come after the analyzers because ConnectTwoPort replaces what a port ended in: a linked
// analyzer's Dut gives way to the link.
void ApplySimRigConfig(TSimRig& rig, const TSimRigConfig& config) {
  rig.SetSpeed(config.Speed);
  rig.SetNoise(config.Noise, config.Seed);
  rig.SetTemperatureReports(config.TemperatureReports);
  for (const auto& a : config.Analyzers) rig.AddAnalyzer(a.DeviceIndex, a.Setup);
  for (const auto& l : config.Links) rig.ConnectTwoPort(l.A, l.B, l.Net);
  for (const auto& m : config.Modules) {
    // The module gets a plain pointer to the rig while the rig shares ownership of the module.
    // Anyone else keeping the module must not let it outlive the rig.
    auto module = std::make_shared<TSimECal>(&rig, m.DeviceIndex, m.Spec);
    rig.AttachBusDevice(m.DeviceIndex, module);
    module->SetTemperature(m.TemperatureC);
    for (int p = 0; p < 4; ++p) module->SetCable(p, m.Cables[static_cast<size_t>(p)]);
  }
}

std::shared_ptr<TSimRig> MakeSimRig(const TSimRigConfig& config) {
  auto rig = std::make_shared<TSimRig>();
  ApplySimRigConfig(*rig, config);
  return rig;
}

namespace {

// What tells one version of a file from the next: a file renamed over it
// is another inode, a file rewritten in place has another time or size.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A file that cannot be examined gives the default stamp with exists false, which the watcher
// takes as no change.
FileStamp StampOf(const std::string& fileName) {
  FileStamp s;
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// A port named by two links appears twice; the watcher only looks ports up or disconnects them, so
// the list need not be unique.
std::vector<int> LinkedPorts(const TSimRigConfig& config) {
  std::vector<int> ports;
  for (const auto& l : config.Links) {
    ports.push_back(l.A);
    ports.push_back(l.B);
  }
  return ports;
}

class TSimRigWatch {
 public:
  // The initialisers depend on the order of the members below: file_ has to be declared before
  // stamp_, because the stamp is taken from it. applied must be the description the rig was built
  // from, as its links are the ones compared at the first change.
  TSimRigWatch(TSimRig& rig, std::string fileName, const TSimRigConfig& applied)
      : rig_(rig), file_(std::move(fileName)), stamp_(StampOf(file_)), linked_(LinkedPorts(applied)) {}

  // Runs on the transport's threads before an analyzer takes commands:
  // one of them applies a change, the others wait for it.
  void Check() {
    // Held through the whole reload, so no thread goes on to its commands with half of a change
    // applied. The rig calls this hook outside its own lock, which lets the calls into the rig
    // below take that lock.
    std::lock_guard<std::mutex> lock(m_);
    const FileStamp now = StampOf(file_);
    // While the file is missing, as between a delete and a rewrite, the old stamp stays, and the
    // file is compared with it once it is back.
    if (now == stamp_ || !now.exists) return;
    // Recorded before loading, so a description with an error is read once and not again at every
    // bulk write. The next save changes the stamp and gives it another try.
    stamp_ = now;
    try {
      TSimRigConfig next;
      std::string why;
      // The complete description, measurement files included, is loaded before the rig is touched,
      // so a parse error leaves the present setup standing.
      if (!LoadSimRigConfig(file_, next, why)) return;
      for (const auto& a : next.Analyzers)
        if (rig_.Present(a.DeviceIndex)) rig_.SetDut(a.DeviceIndex, a.Setup.Dut);
      // Only ports that were linked and no longer are get disconnected. With 0-1 before and 0-2
      // now, port 1 is opened, and the loop after it joins 0 to 2.
      const std::vector<int> linked = LinkedPorts(next);
      for (int port : linked_)
        if (std::find(linked.begin(), linked.end(), port) == linked.end()) rig_.DisconnectPort(port);
      for (const auto& l : next.Links) rig_.ConnectTwoPort(l.A, l.B, l.Net);
      linked_ = linked;
    } catch (const std::exception&) {
      // A description that cannot be read changes nothing.
    }
  }

 private:
  // A plain reference, since the rig owns the hook that owns this object; a shared pointer back
  // would keep both alive for good.
  TSimRig& rig_;
  const std::string file_;
  // Guards stamp_ and linked_, which Check reads and changes from several threads.
  std::mutex m_;
  FileStamp stamp_;
  std::vector<int> linked_;  // ports joined by the last applied links
};

}  // namespace

// config has to be what was applied to the rig. The rig has one such hook, so this replaces one
// set earlier.
void WatchSimRigFile(TSimRig& rig, const std::string& fileName, const TSimRigConfig& config) {
  auto watch = std::make_shared<TSimRigWatch>(rig, fileName, config);
  // The hook must be copyable to fit std::function, and the mutex makes the watcher uncopyable, so
  // the closure shares it by pointer. The watcher lives as long as the hook does.
  rig.SetBeforeCommands([watch] { watch->Check(); });
}

// On failure returns nullptr with the reason in why, and leaves the driver and presence source
// installed before as they were. The watcher is set before the rig is installed, so the first
// commands already pass through it.
std::shared_ptr<TSimRig> InstallSimulatorFromFile(const std::string& fileName, std::string& why) {
  TSimRigConfig config;
  if (!LoadSimRigConfig(fileName, config, why)) return nullptr;
  auto rig = MakeSimRig(config);
  if (config.Watch) WatchSimRigFile(*rig, fileName, config);
  InstallSimulator(rig);
  return rig;
}

}  // namespace ovra::usbsim
