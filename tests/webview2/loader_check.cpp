// Goes through the real WebView2Loader.dll to the stand-in runtime, as a host does:
// loader_check WORK STANDIN_FOLDER. The loader must find the stand-in through
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, take its version, and hand over an environment whose
// controller and web view play a navigation to the in-app origin, its request, and the
// scripted messages; the stand-in's record must show what this program answered.
#include <shlwapi.h>

#include <string>
#include <vector>

#include "check.h"
#include "shell/webview2/com.h"

using shell::webview2::callback;
using shell::webview2::ComObject;
using shell::webview2::ComPtr;
using shell::webview2::make;

namespace {

using CreateEnvironment =
    HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, LPWSTR*);

HRESULT copyString(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

class Scheme : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* out) override {
    return copyString(L"morvex", out);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 1;
    *origins = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR)));
    return copyString(L"http://127.0.0.1:9", &(*origins)[0]);
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }
};

class Options
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
    return copyString(L"", out);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return copyString(L"", out); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override {
    return copyString(L"131.0.2903.40", out);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemes) override {
    *count = 1;
    *schemes = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    (*schemes)[0] = make<Scheme>().Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }
};

std::wstring takeString(LPWSTR text) {
  std::wstring out = text ? text : L"";
  ::CoTaskMemFree(text);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  check::noCrashDialog();
  const std::wstring work = check::windowsPath(argv[1]);
  const std::wstring standinFolder = check::windowsPath(argv[2]);
  check::Log log(work);
  const std::wstring recordPath = work + L"\\record.txt";
  const std::wstring scriptPath = work + L"\\script.txt";
  check::writeFile(scriptPath,
                   "message morvex://app/ {\"id\":1,\"call\":\"ping\"}\n"
                   "request morvex://app/second\n"
                   "message http://127.0.0.1:9/ {\"id\":2,\"call\":\"ping\"}\n");
  ::SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", standinFolder.c_str());
  ::SetEnvironmentVariableW(L"MORVEX_STANDIN_RECORD", recordPath.c_str());
  ::SetEnvironmentVariableW(L"MORVEX_STANDIN_SCRIPT", scriptPath.c_str());
  check::Record record(recordPath);

  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ::PathRemoveFileSpecW(self);
  const std::wstring loaderPath = std::wstring(self) + L"\\WebView2Loader.dll";
  HMODULE loader = ::LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!log.expect(loader != nullptr, "the real WebView2Loader.dll loads")) return log.finish();
  auto available = reinterpret_cast<AvailableVersion>(
      ::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString"));
  auto create = reinterpret_cast<CreateEnvironment>(
      ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions"));
  if (!log.expect(available && create, "the loader has its two exports")) return log.finish();

  LPWSTR version = nullptr;
  const HRESULT versionResult = available(nullptr, &version);
  const std::string versionText = check::utf8(takeString(version));
  log.expect(SUCCEEDED(versionResult) && versionText == "131.0.2903.40",
             "the loader finds the stand-in and reads its version: \"" + versionText + "\"");

  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"loader_check";
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowExW(0, L"loader_check", L"loader check", WS_OVERLAPPEDWINDOW, 0, 0,
                                  400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);

  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webView;
  std::vector<std::wstring> messages;
  int completed = 0;
  BOOL succeeded = FALSE;
  const std::wstring dataFolder = work + L"\\data";
  const std::string page = "<!doctype html><p>stand-in</p>";

  HRESULT created = create(
      nullptr, dataFolder.c_str(), make<Options>().Get(),
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [&](HRESULT result, ICoreWebView2Environment* made) -> HRESULT {
            log.expect(SUCCEEDED(result) && made, "the environment is made");
            if (!made) return S_OK;
            environment = made;
            LPWSTR browser = nullptr;
            environment->get_BrowserVersionString(&browser);
            log.expect(takeString(browser) == L"131.0.2903.40",
                       "the environment gives the stand-in's version");
            return environment->CreateCoreWebView2Controller(
                window,
                callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    [&](HRESULT result, ICoreWebView2Controller* made) -> HRESULT {
                      log.expect(SUCCEEDED(result) && made, "the controller is made");
                      if (!made) return S_OK;
                      controller = made;
                      controller->get_CoreWebView2(&webView);
                      ComPtr<ICoreWebView2_2> newer;
                      log.expect(SUCCEEDED(webView.As(&newer)),
                                 "the web view answers for a newer interface");
                      EventRegistrationToken token;
                      webView->AddWebResourceRequestedFilter(L"morvex://app/*",
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
                      webView->add_WebResourceRequested(
                          callback<ICoreWebView2WebResourceRequestedEventHandler>(
                              [&](ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                                IStream* stream =
                                    ::SHCreateMemStream(reinterpret_cast<const BYTE*>(page.data()),
                                                        static_cast<UINT>(page.size()));
                                ComPtr<ICoreWebView2WebResourceResponse> response;
                                environment->CreateWebResourceResponse(
                                    stream, 200, L"OK", L"Content-Type: text/html; charset=utf-8",
                                    &response);
                                stream->Release();
                                return args->put_Response(response.Get());
                              })
                              .Get(),
                          &token);
                      webView->add_WebMessageReceived(
                          callback<ICoreWebView2WebMessageReceivedEventHandler>(
                              [&](ICoreWebView2* sender,
                                  ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                                LPWSTR source = nullptr;
                                args->get_Source(&source);
                                messages.push_back(takeString(source));
                                LPWSTR json = nullptr;
                                args->get_WebMessageAsJson(&json);
                                return sender->PostWebMessageAsJson(takeString(json).c_str());
                              })
                              .Get(),
                          &token);
                      webView->add_NavigationCompleted(
                          callback<ICoreWebView2NavigationCompletedEventHandler>(
                              [&](ICoreWebView2*,
                                  ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                                ++completed;
                                args->get_IsSuccess(&succeeded);
                                return S_OK;
                              })
                              .Get(),
                          &token);
                      return webView->Navigate(L"morvex://app/");
                    })
                    .Get());
          })
          .Get());
  log.expect(SUCCEEDED(created), "the loader takes the stand-in DLL (0x" +
                                     std::to_string(static_cast<unsigned long>(created)) + ")");
  const bool done = check::waitFor([&] { return record.has("script-done"); }, 20000);
  log.expect(done, "the stand-in played its whole script");
  log.expect(completed == 1 && succeeded, "one navigation completed, successfully");
  log.expect(record.find("environment ") == "environment " + check::utf8(dataFolder),
             "the user data folder reaches the runtime: " + record.find("environment "));
  log.expect(
      record.has("option scheme morvex authority 1 secure 1 allowed http://127.0.0.1:9"),
      "the custom scheme reaches the runtime through the loader: " + record.find("option scheme"));
  log.expect(record.has("response morvex://app/ 200 OK"), "the navigation's request is answered");
  log.expect(record.has("response morvex://app/second 200 OK"), "the scripted request is answered");
  log.expect(record.has("header Content-Type: text/html; charset=utf-8"),
             "the response keeps its header");
  const std::string body = record.find("body ");
  const std::string bodyFile = body.substr(body.find(' ', 5) + 1);
  log.expect(check::readFile(check::wide(bodyFile)) == page, "the response's body is recorded");
  log.expect(messages.size() == 2 && messages[0] == L"morvex://app/" &&
                 messages[1] == L"http://127.0.0.1:9/",
             "the scripted messages arrive with their sources");
  log.expect(record.count("posted-json {\"id\":") == 2, "the answers are recorded");
  for (const auto& line : record.all())
    if (line.rfind("unplayed ", 0) == 0) log.say("note: %s", line.c_str());
  if (controller) controller->Close();
  return log.finish();
}
