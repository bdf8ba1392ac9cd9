/*
 * Holds what the automation objects of the process share: identifiers as text and derived from
 * names, an error record for each thread, the server lock count and the table of class objects. A
 * factory enters the table under a cookie; CLSIDFromProgID turns a ProgID into an identifier, and
 * CreateInstance finds the factory by identifier and lets it build the object. The table owns one
 * reference to a factory until RevokeClassObject gives it back. The lock count stands apart from
 * the table, and its fall to 0 runs the handler.
 */
#include "platform/automation/ComObjects.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <map>

namespace ovra::automation {

// The identifiers of the standard interfaces, as every client knows them.
const IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IConnectionPointContainer{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IEnumConnectionPoints{0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IEnumConnections{0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// --- identifiers ---------------------------------------------------------------

std::string GuidToString(const GUID& g) {
  char buf[40];
  // 32 digits, 4 dashes and 2 braces make 38 characters, so the text and its terminator fit the
  // buffer.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Accepts the text with or without braces, in either letter case. guid is written only after the
// whole text was read, so a failure leaves it as it was.
bool GuidFromString(const std::string& text, GUID& guid) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  uint8_t bytes[16];
  int n = 0;
  for (size_t i = 0; i < t.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      ++i;
      continue;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // The digit groups have 8, 4, 4, 4 and 12 characters, all even, so a pair never straddles a
    // dash and i + 1 stays inside the 36 characters.
    const int hi = hex(t[i]), lo = hex(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (n != 16) return false;
  GUID g;
  // The text shows the high byte first: bytes 00 02 04 00 become 0x00020400, whatever the byte
  // order of the machine.
  g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  guid = g;
  return true;
}

namespace {

// SHA-1 of a byte string (for the name-based identifiers).
std::array<uint8_t, 20> Sha1(const std::string& data) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::string m = data;
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8u;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  // The bit length closes the last block, high byte first. With 3 bytes of input, the 0x80 mark,
  // 52 zero bytes and these 8 bytes fill exactly one block of 64.
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (i * 8)) & 0xFF));
  auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(m.data() + off + static_cast<size_t>(i) * 4);
      w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rol(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<uint8_t, 20> out{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[static_cast<size_t>(i * 4 + j)] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
  return out;
}

}  // namespace

// The same namespace and name give the same identifier on every run. The namespace is hashed field
// by field with the high byte first, not as it lies in memory; another order would change all
// derived identifiers. The name is hashed as given, so letter case matters.
GUID NameBasedGuid(const GUID& ns, const std::string& name) {
  std::string data;
  data.push_back(static_cast<char>(ns.Data1 >> 24));
  data.push_back(static_cast<char>(ns.Data1 >> 16));
  data.push_back(static_cast<char>(ns.Data1 >> 8));
  data.push_back(static_cast<char>(ns.Data1));
  data.push_back(static_cast<char>(ns.Data2 >> 8));
  data.push_back(static_cast<char>(ns.Data2));
  data.push_back(static_cast<char>(ns.Data3 >> 8));
  data.push_back(static_cast<char>(ns.Data3));
  for (uint8_t b : ns.Data4) data.push_back(static_cast<char>(b));
  data += name;
  const auto d = Sha1(data);
  GUID g;
  g.Data1 = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
  g.Data2 = static_cast<uint16_t>((d[4] << 8) | d[5]);
  // The top four bits become the version, 5 for SHA-1 names: 0xABCD turns into 0x5BCD.
  g.Data3 = static_cast<uint16_t>(((d[6] << 8) | d[7]) & 0x0FFF) | 0x5000;
  for (int i = 0; i < 8; ++i) g.Data4[i] = d[static_cast<size_t>(8 + i)];
  // The top two bits become the variant mark 10: 0xFF turns into 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

// --- error information ---------------------------------------------------------------

namespace {
// One record per thread, so a failure reported on one thread is not seen by another.
thread_local std::shared_ptr<const TErrorInfo> tErrorInfo;
}

void SetErrorInfo(std::shared_ptr<const TErrorInfo> info) { tErrorInfo = std::move(info); }

std::shared_ptr<const TErrorInfo> GetErrorInfo() { return std::exchange(tErrorInfo, nullptr); }

std::shared_ptr<const TErrorInfo> PeekErrorInfo() { return tErrorInfo; }

// --- lock count ---------------------------------------------------------------------------

namespace {
int32_t gLockCount = 0;
std::function<void()>& OnUnlocked() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

int32_t ServerLockCount() { return gLockCount; }

void LockServer() { ++gLockCount; }

// A call without a matching lock is ignored, so the count never drops below 0 here and the handler
// does not run for it.
void UnlockServer() {
  if (gLockCount <= 0) return;
  if (--gLockCount == 0) {
    // A copy: the handler may replace itself.
    auto handler = OnUnlocked();
    if (handler) handler();
  }
}

void SetOnServerUnlocked(std::function<void()> handler) { OnUnlocked() = std::move(handler); }

// --- class registry ----------------------------------------------------------------------------

namespace {

// One table entry; Factory carries a reference that RevokeClassObject releases.
struct TRegisteredClass {
  CLSID Clsid;
  std::string ProgId;
  IClassFactory* Factory = nullptr;
};

// Keyed by cookie, and cookies count upwards, so a search meets the older registration first when
// two share an identifier or ProgID.
std::map<uint32_t, TRegisteredClass>& Registry() {
  static std::map<uint32_t, TRegisteredClass> registry;
  return registry;
}
uint32_t gNextCookie = 1;

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// The same class may be registered more than once; each call takes its own reference and gets its
// own cookie.
HRESULT RegisterClassObject(const CLSID& clsid, const std::string& progId, IClassFactory* factory, uint32_t* cookie) {
  if (!factory || !cookie) return E_POINTER;
  factory->AddRef();
  const uint32_t c = gNextCookie++;
  Registry()[c] = TRegisteredClass{clsid, progId, factory};
  *cookie = c;
  return S_OK;
}

HRESULT RevokeClassObject(uint32_t cookie) {
  auto& reg = Registry();
  auto it = reg.find(cookie);
  if (it == reg.end()) return E_INVALIDARG;
  IClassFactory* f = it->second.Factory;
  // The entry goes before the reference does: releasing may destroy the factory, and code run by
  // that must find the table without it.
  reg.erase(it);
  f->Release();
  return S_OK;
}

HRESULT CLSIDFromProgID(const std::string& progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  for (const auto& [cookie, c] : Registry()) {
    // Classes without a ProgID are skipped, otherwise an empty progId would match the first of
    // them.
    if (!c.ProgId.empty() && SameText(c.ProgId, progId)) {
      *clsid = c.Clsid;
      return S_OK;
    }
  }
  return CO_E_CLASSSTRING;
}

std::string ProgIDFromCLSID(const CLSID& clsid) {
  for (const auto& [cookie, c] : Registry())
    if (c.Clsid == clsid) return c.ProgId;
  return {};
}

HRESULT CreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const auto& [cookie, c] : Registry()) {
    if (c.Clsid == clsid) {
      // Held across the call: the factory may be revoked inside it.
      TComPtr<IClassFactory> factory(c.Factory);
      // Returns straight from the loop. The factory may register or revoke classes during the
      // call, so the iteration must not go on afterwards.
      return factory->CreateInstance(outer, iid, object);
    }
  }
  return REGDB_E_CLASSNOTREG;
}

}  // namespace ovra::automation
