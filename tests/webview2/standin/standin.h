// A stand-in for the WebView2 runtime: it draws nothing, plays the runtime's events from a
// script and records what the host did (tests/webview2/README.md names the environment
// variables). Built as EmbeddedBrowserWebView.dll in the runtime folder's layout, which the real
// WebView2Loader.dll takes, and as a static library for tests that hand it in in-process.
#pragma once

#include <windows.h>

#include "WebView2.h"

namespace standin {

// The version the stand-in gives as its own (its version resource says the same).
inline constexpr wchar_t kBrowserVersion[] = L"131.0.2903.40";

// What CreateCoreWebView2EnvironmentWithOptions does once a runtime is found: makes an
// environment and hands it to `handler` later, on the calling thread's message loop.
HRESULT createEnvironment(PCWSTR userDataFolder, IUnknown* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Whether no object of the stand-in is alive any more (the DLL may then be unloaded).
bool unloadable();

}  // namespace standin
