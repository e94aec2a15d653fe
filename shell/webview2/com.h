// COM for the WebView2 shell without WRL's implements.h (which mingw-w64 does not ship): an
// object that implements interfaces with an atomic reference count, and an event or completion
// handler whose Invoke forwards to a callable. Interface identifiers come from
// webview2_uuids.h, so __uuidof and IID_PPV_ARGS work for every interface of WebView2.h.
#pragma once

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

#include "webview2_uuids.h"

namespace shell::webview2 {

using Microsoft::WRL::ComPtr;

// Implements IUnknown for `Interfaces...`; QueryInterface answers IUnknown, each of them, and
// whatever queryMore answers (a derived interface's bases, for instance). Starts with one
// reference, which make() hands over.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == __uuidof(IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)((iid == __uuidof(Interfaces) && (*out = static_cast<Interfaces*>(this))) || ...);
      if (*out == nullptr) *out = queryMore(iid);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  // Further interfaces this object answers to; nullptr for none. Not reference-counted here.
  virtual void* queryMore(REFIID) { return nullptr; }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<ULONG> references{1};
};

// Makes a T (a ComObject) and hands over its first reference.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  ComPtr<T> made;
  made.Attach(new T(std::forward<Args>(args)...));
  return made;
}

template <class Handler, class Invoke = decltype(&Handler::Invoke)>
class Callback;

// A handler interface (one Invoke) whose Invoke calls a std::function.
template <class Handler, class Owner, class... Args>
class Callback<Handler, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> : public ComObject<Handler> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> call) : call(std::move(call)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return call(args...); }

 private:
  std::function<HRESULT(Args...)> call;
};

// callback<ICoreWebView2WebMessageReceivedEventHandler>([](ICoreWebView2*, ...) { ... }).
template <class Handler, class Function>
ComPtr<Handler> callback(Function&& function) {
  using Implementation = Callback<Handler>;
  ComPtr<Handler> made;
  made.Attach(new Implementation(std::forward<Function>(function)));
  return made;
}

}  // namespace shell::webview2
