// The WebView2 runtime as the shell reaches it: through WebView2Loader.dll, taken from the
// program's own folder at run time, which finds the installed runtime (or the one that
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names). The two entry points sit behind a seam, so that a
// test program can hand in a runtime of its own in-process.
#pragma once

#include <windows.h>

#include "platform/result.h"
#include "webview2_uuids.h"  // WebView2.h with its interfaces' identifiers

namespace shell::webview2 {

struct RuntimeEntry {
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                               ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created);
  using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* version);
  CreateEnvironment createEnvironment = nullptr;
  BrowserVersion browserVersion = nullptr;
};

// Replaces the loader in this process. Before createApplication; for tests.
void replaceRuntimeEntry(const RuntimeEntry& entry);

// The entry points: the replacement, else the loader's. An error line for a person when the
// loader is missing, or when the runtime it finds is missing or older than the host needs.
platform::Result<RuntimeEntry> openRuntime();

}  // namespace shell::webview2
