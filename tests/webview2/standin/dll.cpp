// EmbeddedBrowserWebView.dll of the stand-in runtime: the two exports WebView2Loader.dll calls
// once it has found a runtime folder and read this file's version.
#include "standin/standin.h"

// checkRunningInstance and runtimeType (installed or fixed-version) change nothing here; the
// user data folder is the one the host asked for, or the loader's default.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  (void)checkRunningInstance;
  (void)runtimeType;
  // The loader may free this DLL as soon as this call returns; the environment's window and
  // its objects live on, so the DLL stays loaded until the process ends.
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal),
                       &self);
  return standin::createEnvironment(userDataFolder, options, handler);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return standin::unloadable() ? S_OK : S_FALSE;
}
