#include "shell/webview2/window/runtime.h"

#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "shell/webview2/window/runtime_version.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

std::mutex& replacementMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<RuntimeEntry>& replacement() {
  static std::optional<RuntimeEntry> entry;
  return entry;
}

platform::Result<RuntimeEntry> loadLoader() {
  std::filesystem::path folder;
  if (auto self = platform::ownProgramPath()) folder = self->parent_path();
  const std::filesystem::path loader = folder / L"WebView2Loader.dll";
  // A full path: the loader is the one beside the program, never one found elsewhere.
  HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return platform::Error{loaderProblem(toUtf8(loader.wstring()))};
  RuntimeEntry entry;
  entry.createEnvironment = reinterpret_cast<RuntimeEntry::CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  entry.browserVersion = reinterpret_cast<RuntimeEntry::BrowserVersion>(reinterpret_cast<void*>(
      GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!entry.createEnvironment || !entry.browserVersion)
    return platform::Error{loaderProblem(toUtf8(loader.wstring()))};
  return entry;
}

}  // namespace

void replaceRuntimeEntry(const RuntimeEntry& entry) {
  std::lock_guard lock(replacementMutex());
  replacement() = entry;
}

platform::Result<RuntimeEntry> openRuntime() {
  std::optional<RuntimeEntry> replaced;
  {
    std::lock_guard lock(replacementMutex());
    replaced = replacement();
  }
  auto entry = replaced ? platform::Result<RuntimeEntry>(*replaced) : loadLoader();
  if (!entry) return entry;
  ComText version;
  const HRESULT asked = entry->browserVersion(nullptr, version.put());
  const bool found = SUCCEEDED(asked) && !version.wide().empty();
  const std::string text = found ? version.utf8() : std::string();
  if (auto problem = runtimeProblem(found, text)) return platform::Error{*problem};
  return entry;
}

}  // namespace shell::webview2
