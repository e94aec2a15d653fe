// The WebView2 shell's COM glue without a web view: a subscription to an event (its HRESULT
// checked and logged, its token kept and given back, its handler silent once the list is
// cleared), the log of failures gone on without, the reader of the texts COM calls hand out,
// and a window bound to its object from its first messages on.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "shell/webview2/com.h"
#include "shell/webview2/events.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/window/text.h"
#include "shell/webview2/window/window_procedure.h"

// An event source of the tests' own, shaped as the runtime's are: add_Ticked and remove_Ticked.
struct ITestTickedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown* sender, int value) = 0;
};
struct ITestSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE add_Ticked(ITestTickedHandler* handler,
                                               EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Ticked(EventRegistrationToken token) = 0;
};
__CRT_UUID_DECL(ITestTickedHandler, 0x6d1f3c52, 0x0b7a, 0x4c1e, 0x9a, 0x41, 0x27, 0x5e, 0x10, 0x8b,
                0xd3, 0x01)
__CRT_UUID_DECL(ITestSource, 0x6d1f3c52, 0x0b7a, 0x4c1e, 0x9a, 0x41, 0x27, 0x5e, 0x10, 0x8b, 0xd3,
                0x02)

namespace {

using shell::webview2::ComPtr;
using shell::webview2::ComText;
using shell::webview2::Freed;
using shell::webview2::Subscriptions;

class Source : public shell::webview2::ComObject<ITestSource> {
 public:
  HRESULT STDMETHODCALLTYPE add_Ticked(ITestTickedHandler* handler,
                                       EventRegistrationToken* token) override {
    if (refusal != S_OK) return refusal;
    token->value = next += 7;
    handlers.emplace_back(token->value, handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Ticked(EventRegistrationToken token) override {
    removed.push_back(token.value);
    std::erase_if(handlers, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }

  void tick(int value) {
    auto copy = handlers;
    for (auto& [token, handler] : copy) handler->Invoke(this, value);
  }
  std::vector<INT64> tokens() const {
    std::vector<INT64> out;
    for (const auto& entry : handlers) out.push_back(entry.first);
    return out;
  }

  HRESULT refusal = S_OK;
  INT64 next = 100;
  std::vector<std::pair<INT64, ComPtr<ITestTickedHandler>>> handlers;
  std::vector<INT64> removed;
};

// What `work` wrote to standard error.
template <class Work>
std::string stderrOf(Work work) {
  testing::internal::CaptureStderr();
  work();
  return testing::internal::GetCapturedStderr();
}

TEST(Subscriptions, TheHandlerRunsUntilTheListIsCleared) {
  auto source = shell::webview2::make<Source>();
  Subscriptions subscriptions;
  std::vector<int> seen;
  ASSERT_TRUE(subscriptions.add(source.Get(), WEBVIEW2_EVENT(ITestSource, Ticked),
                                [&](IUnknown* sender, int value) -> HRESULT {
                                  EXPECT_EQ(sender, static_cast<ITestSource*>(source.Get()));
                                  seen.push_back(value);
                                  return S_OK;
                                }));
  EXPECT_EQ(subscriptions.size(), 1u);
  source->tick(1);
  EXPECT_EQ(seen, std::vector<int>{1});

  // A handler the source still holds, as an event already under way does.
  ComPtr<ITestTickedHandler> late = source->handlers.front().second;
  const std::vector<INT64> given = source->tokens();
  subscriptions.clear();
  EXPECT_EQ(source->removed, given) << "removed with the token the source gave";
  EXPECT_TRUE(source->handlers.empty());
  EXPECT_EQ(late->Invoke(source.Get(), 2), S_OK);
  EXPECT_EQ(seen, std::vector<int>{1}) << "a handler ran after its list was cleared";

  // The list takes new subscriptions afterwards.
  ASSERT_TRUE(subscriptions.add(source.Get(), WEBVIEW2_EVENT(ITestSource, Ticked),
                                [&](IUnknown*, int value) -> HRESULT {
                                  seen.push_back(value * 10);
                                  return S_OK;
                                }));
  source->tick(3);
  EXPECT_EQ(seen, (std::vector<int>{1, 30}));
}

TEST(Subscriptions, GoneWithTheirList) {
  auto source = shell::webview2::make<Source>();
  int runs = 0;
  ComPtr<ITestTickedHandler> late;
  {
    Subscriptions subscriptions;
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(subscriptions.add(source.Get(), WEBVIEW2_EVENT(ITestSource, Ticked),
                                    [&runs](IUnknown*, int) -> HRESULT {
                                      ++runs;
                                      return S_OK;
                                    }));
    late = source->handlers.back().second;
    source->tick(0);
    EXPECT_EQ(runs, 2);
  }
  EXPECT_EQ(source->removed.size(), 2u);
  EXPECT_TRUE(source->handlers.empty());
  late->Invoke(source.Get(), 0);
  EXPECT_EQ(runs, 2);
}

TEST(Subscriptions, ARefusalIsLoggedAndKeepsNothing) {
  auto source = shell::webview2::make<Source>();
  source->refusal = E_ACCESSDENIED;
  Subscriptions subscriptions;
  bool added = true;
  const std::string logged = stderrOf([&] {
    added = subscriptions.add(source.Get(), WEBVIEW2_EVENT(ITestSource, Ticked),
                              [](IUnknown*, int) -> HRESULT { return S_OK; });
  });
  EXPECT_FALSE(added);
  EXPECT_EQ(subscriptions.size(), 0u);
  EXPECT_EQ(logged, "morvex.shell.webview2: add_Ticked failed (error 0x80070005)\n");
  subscriptions.clear();
  EXPECT_TRUE(source->removed.empty()) << "nothing to remove for a refused subscription";
}

TEST(FailureLog, OnceForEachCallAndError) {
  const std::string logged = stderrOf([] {
    shell::webview2::logFailure("put_TestSetting", E_INVALIDARG);
    shell::webview2::logFailure("put_TestSetting", E_INVALIDARG);
    EXPECT_FALSE(shell::webview2::succeeded(E_FAIL, "put_TestSetting"));
    EXPECT_TRUE(shell::webview2::succeeded(S_FALSE, "put_TestSetting"));
    shell::webview2::logFailure("put_OtherTestSetting", E_INVALIDARG);
  });
  EXPECT_EQ(logged,
            "morvex.shell.webview2: put_TestSetting failed (error 0x80070057)\n"
            "morvex.shell.webview2: put_TestSetting failed (error 0x80004005)\n"
            "morvex.shell.webview2: put_OtherTestSetting failed (error 0x80070057)\n");
}

// Hands out `text` as WebView2's getters do.
HRESULT give(const std::wstring& text, LPWSTR* out) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

TEST(ComText, ReadsWhatACallHandsOut) {
  ComText<> uri;
  EXPECT_FALSE(uri);
  EXPECT_EQ(uri.utf8(), "");
  ASSERT_EQ(give(L"https://墨芮.中国/下载", uri.put()), S_OK);
  EXPECT_TRUE(uri);
  EXPECT_EQ(uri.utf8(),
            "https://\xe5\xa2\xa8\xe8\x8a\xae.\xe4\xb8\xad\xe5\x9b\xbd/"
            "\xe4\xb8\x8b\xe8\xbd\xbd");
  // Used again: the first text is freed, the second read.
  ASSERT_EQ(give(L"", uri.put()), S_OK);
  EXPECT_TRUE(uri) << "an empty text is a text";
  EXPECT_EQ(uri.utf8(), "");

  // A BSTR has a length of its own and may hold a null.
  ComText<Freed::SysString> value;
  *value.put() = SysAllocStringLen(L"a\0b", 3);
  EXPECT_EQ(value.wide(), std::wstring_view(L"a\0b", 3));
}

// Records the messages its window sends it.
class Recorder {
 public:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    messages.push_back(message);
    if (message == WM_NCCREATE) during = window;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  bool received(UINT message) const {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  std::vector<UINT> messages;
  HWND during = nullptr;
};

HWND makeWindow(Recorder& recorder) {
  static const wchar_t kClass[] = L"morvex.test.bound";
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = shell::webview2::windowProcedure<Recorder, &Recorder::handleMessage>;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClass;
  RegisterClassExW(&windowClass);
  return CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         windowClass.hInstance, &recorder);
}

TEST(WindowProcedure, TheObjectHearsTheWindowsMakingAndEnd) {
  Recorder recorder;
  HWND window = makeWindow(recorder);
  ASSERT_NE(window, nullptr) << GetLastError();
  EXPECT_EQ(recorder.during, window);
  EXPECT_TRUE(recorder.received(WM_NCCREATE));
  EXPECT_TRUE(recorder.received(WM_CREATE)) << "a message of the window's making went past it";
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(recorder.received(WM_DESTROY));
  EXPECT_EQ(recorder.messages.back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST(WindowProcedure, AnUnboundWindowReachesNoObject) {
  Recorder recorder;
  HWND window = makeWindow(recorder);
  ASSERT_NE(window, nullptr) << GetLastError();
  shell::webview2::unbind(window);
  const size_t before = recorder.messages.size();
  SendMessageW(window, WM_NULL, 0, 0);
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(recorder.messages.size(), before);
}

}  // namespace
