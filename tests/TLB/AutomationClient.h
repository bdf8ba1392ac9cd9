#pragma once
// An in-process automation client: calls members by name through
// GetIDsOfNames and Invoke, as a late-bound script would, and keeps the
// HRESULT, the result and the thread's error information of each call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TLB/AutomationObject.h"
#include "TLB/AutomationServer.h"
#include "platform/automation/ComObjects.h"

namespace tlb_test {

using namespace ovra::automation;

struct TResult {
  HRESULT Hr = S_OK;
  TVariant Value;
  std::shared_ptr<const TErrorInfo> Error;
  uint32_t ArgErr = 0;

  bool Ok() const { return Hr == S_OK; }
  int32_t Long() const {
    int32_t v = 0;
    VariantToLong(Value, v);
    return v;
  }
  double Double() const {
    double v = 0;
    VariantToDouble(Value, v);
    return v;
  }
  std::string Text() const { return Value.Type() == VT_BSTR ? Value.RawText() : std::string("<not text>"); }
  std::string Description() const { return Error ? Error->Description : std::string("<no error info>"); }
};

class TObject {
 public:
  TObject() = default;
  explicit TObject(TComPtr<IDispatch> d) : D(std::move(d)) {}
  explicit TObject(const TVariant& v) : D(v.Type() == VT_DISPATCH ? v.RawDispatch() : nullptr) {}

  TResult Invoke(const std::string& name, uint16_t flags, std::vector<TVariant> args = {}) const {
    TResult r;
    if (!D) {
      r.Hr = E_POINTER;
      return r;
    }
    DISPID id = DISPID_UNKNOWN;
    r.Hr = D->GetIDsOfNames(IID_NULL, &name, 1, 0x409, &id);
    if (r.Hr != S_OK) return r;
    TDispParams params;
    params.Args = std::move(args);
    if (flags & DISPATCH_PROPERTYPUT) params.NamedArgs.push_back(DISPID_PROPERTYPUT);
    GetErrorInfo();
    r.Hr = D->Invoke(id, IID_NULL, 0x409, flags, params, &r.Value, nullptr, &r.ArgErr);
    if (r.Hr != S_OK) r.Error = GetErrorInfo();
    return r;
  }
  TResult Get(const std::string& name, std::vector<TVariant> args = {}) const {
    return Invoke(name, DISPATCH_PROPERTYGET, std::move(args));
  }
  TResult Put(const std::string& name, TVariant value, std::vector<TVariant> args = {}) const {
    args.push_back(std::move(value));
    return Invoke(name, DISPATCH_PROPERTYPUT, std::move(args));
  }
  TResult Call(const std::string& name, std::vector<TVariant> args = {}) const {
    return Invoke(name, DISPATCH_METHOD, std::move(args));
  }
  // A child object; an empty object (and a test failure) when the getter
  // fails.
  TObject Child(const std::string& name, std::vector<TVariant> args = {}) const {
    TResult r = Get(name, std::move(args));
    EXPECT_EQ(r.Hr, S_OK) << name << ": " << r.Description();
    return TObject(r.Value);
  }
  // The interface name of the object.
  std::string Interface() const {
    const ITypeInfo* info = nullptr;
    if (!D || D->GetTypeInfo(0, 0, &info) != S_OK || !info) return {};
    return info->Name();
  }
  explicit operator bool() const { return static_cast<bool>(D); }

  TComPtr<IDispatch> D;
};

// A new application object of a ProgID through the registered class.
inline TObject CreateApplication(const std::string& progId, HRESULT* hr = nullptr) {
  CLSID clsid;
  HRESULT h = CLSIDFromProgID(progId, &clsid);
  TComPtr<IDispatch> d;
  if (h == S_OK) h = CreateInstance(clsid, nullptr, IID_IDispatch, d.OutVoid());
  if (hr) *hr = h;
  return TObject(d);
}

}  // namespace tlb_test
