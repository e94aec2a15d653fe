#include "shell/webview2/window/in_app.h"

#include <shlwapi.h>

#include <cstring>

#include "shell/core/window/in_app_origin.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/runtime_script.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

// A copy the caller frees with CoTaskMemFree, as COM's out-strings are.
HRESULT copyOut(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

class SchemeRegistration : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring name, std::vector<std::wstring> origins)
      : name_(std::move(name)), origins_(std::move(origins)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copyOut(name_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    secure_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (!list) return E_OUTOFMEMORY;
    for (size_t i = 0; i < origins_.size(); ++i) {
      if (FAILED(copyOut(origins_[i], &list[i]))) {
        for (size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count && !origins) return E_POINTER;
    origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    authority_ = value;
    return S_OK;
  }

 private:
  std::wstring name_;
  std::vector<std::wstring> origins_;
  BOOL secure_ = FALSE;
  BOOL authority_ = FALSE;
};

class EnvironmentOptions
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  // ICoreWebView2EnvironmentOptions
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copyOut(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copyOut(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copyOut(targetVersion_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    targetVersion_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = singleSignOn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    singleSignOn_ = value;
    return S_OK;
  }

  // ICoreWebView2EnvironmentOptions4
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!list) return E_OUTOFMEMORY;
    for (size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].Get();
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count && !registrations) return E_POINTER;
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) schemes_.emplace_back(registrations[i]);
    return S_OK;
  }

 private:
  std::wstring arguments_;
  std::wstring language_;
  // The oldest runtime the host works with: custom schemes came with 110.
  std::wstring targetVersion_ = L"110.0.1587.40";
  BOOL singleSignOn_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

void reply(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
           const std::string& contentType, const std::string& body) {
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                  static_cast<UINT>(body.size())));
  if (!stream) {
    logFailure("SHCreateMemStream", E_OUTOFMEMORY);
    return;
  }
  std::wstring headers = L"Content-Type: " + toWide(contentType);
  // Kept in no cache, and shown in no page's frame (the runtime honours frame-ancestors).
  for (const core::Header& header : core::kInAppAnswerHeaders)
    headers +=
        L"\r\n" + toWide(std::string(header.name)) + L": " + toWide(std::string(header.value));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (succeeded(environment->CreateWebResourceResponse(stream.Get(), 200, L"OK", headers.c_str(),
                                                       &response),
                "CreateWebResourceResponse"))
    succeeded(args->put_Response(response.Get()), "put_Response");
}

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> environmentOptions(
    const std::vector<std::string>& allowedOrigins) {
  std::vector<std::wstring> origins;
  for (const auto& origin : allowedOrigins) origins.push_back(toWide(origin));
  auto scheme = make<SchemeRegistration>(toWide(core::kInAppScheme), std::move(origins));
  // Secure, so that the shell page is a secure context; with an authority, so that "app" is
  // the origin's host.
  scheme->put_TreatAsSecure(TRUE);
  scheme->put_HasAuthorityComponent(TRUE);
  auto options = make<EnvironmentOptions>();
  ICoreWebView2CustomSchemeRegistration* schemes[] = {scheme.Get()};
  options->SetCustomSchemeRegistrations(1, schemes);
  ComPtr<ICoreWebView2EnvironmentOptions> plain;
  options.As(&plain);
  return plain;
}

void answerInAppRequest(ICoreWebView2Environment* environment,
                        ICoreWebView2WebResourceRequestedEventArgs* args,
                        const AssetHandler& handler) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (!succeeded(args->get_Request(&request), "get_Request") || !request) return;
  ComText uri;
  ComText method;
  succeeded(request->get_Uri(uri.put()), "get_Uri");
  succeeded(request->get_Method(method.put()), "get_Method");
  const std::string address = uri.utf8();
  const std::string verb = method ? method.utf8() : std::string("GET");
  // The filter matches the origin's addresses; a look-alike (another port, a user) gets none.
  if (!isInAppOrigin(address)) return;
  const auto answer =
      core::answerInAppRequest({verb, requestPath(address)}, runtimeScript(), handler);
  if (answer) reply(environment, args, answer->contentType, answer->body);
}

}  // namespace shell::webview2
