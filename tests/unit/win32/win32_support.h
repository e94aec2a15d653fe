// Helpers for the Windows-only tests: UTF-8/UTF-16 conversion, environment variables set in
// UTF-16, the programs the tests start, and whether the tests run under Wine.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32_text.h"

namespace win32test {

inline std::wstring wide(const std::string& utf8) { return platform::toWide(utf8); }
inline std::string utf8(const std::wstring& w) { return platform::toUtf8(w); }

// A path from UTF-8 text (std::filesystem would read narrow text in the ANSI code page).
inline std::filesystem::path pathOf(const std::string& utf8Text) {
  return std::filesystem::path(wide(utf8Text));
}

// Sets an environment variable of the process (in UTF-16, so any text can be set) for the
// life of the object, then puts the old value back.
class ScopedWideEnv {
 public:
  ScopedWideEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      old.resize(::GetEnvironmentVariableW(name, old.data(), size));
      old_ = old;
    } else if (::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      old_ = std::wstring();
    }
    set(value);
  }
  ~ScopedWideEnv() { set(old_); }
  ScopedWideEnv(const ScopedWideEnv&) = delete;
  ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

 private:
  void set(const std::optional<std::wstring>& v) {
    ::SetEnvironmentVariableW(name_.c_str(), v ? v->c_str() : nullptr);
  }
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// The Wine version when the tests run under Wine, else nothing.
inline std::optional<std::string> wineVersion() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  using Fn = const char*(__cdecl*)();
  auto fn =
      reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
  if (!fn) return std::nullopt;
  return std::string(fn());
}

// The program that records what it received (argv_recorder.cpp), named by the registration.
inline std::filesystem::path argvRecorder() {
  const char* p = std::getenv("MORVEX_TEST_ARGV_RECORDER");
  return p ? std::filesystem::path(p) : std::filesystem::path();
}

}  // namespace win32test
