// Stands in for Microsoft's WebView2 Evergreen bootstrapper, which the installer downloads
// and runs where the runtime is missing. It appends its command line to the file that
// MORVEX_TEST_BOOTSTRAPPER_RECORD names and, as the real one does once the runtime is in,
// writes the runtime's version ("pv" under EdgeUpdate's client key, per user) and ends with 0;
// with MORVEX_TEST_BOOTSTRAPPER_FAIL=1 it writes nothing and ends with 1, as a bootstrapper that
// failed.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/win32_text.h"

namespace {

constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kVersion[] = L"131.0.2903.40";

std::wstring environment(const wchar_t* name) {
  wchar_t value[2048] = L"";
  const DWORD length = ::GetEnvironmentVariableW(name, value, 2048);
  return length && length < 2048 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring record = environment(L"MORVEX_TEST_BOOTSTRAPPER_RECORD");
  if (!record.empty()) {
    HANDLE file = ::CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const std::string text = platform::toUtf8(::GetCommandLineW()) + "\n";
      DWORD written = 0;
      ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      ::CloseHandle(file);
    }
  }
  if (environment(L"MORVEX_TEST_BOOTSTRAPPER_FAIL") == L"1") return 1;
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return 1;
  const LONG set = ::RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(kVersion),
                                    sizeof kVersion);
  ::RegCloseKey(key);
  return set == ERROR_SUCCESS ? 0 : 1;
}
