// The prefix's default browser for a test: browser_recorder.exe (beside the check program),
// registered for http, https and mailto addresses with the test's log, so that what the host
// hands to ShellExecuteW arrives there as lines. Wine 8 takes the protocols' handlers from
// HKEY_CLASSES_ROOT alone (HKLM's classes; HKCU's are not read), where winebrowser was.
#pragma once

#include <windows.h>

#include <string>

#include "check.h"

namespace check {

inline bool registerBrowserRecorder(const std::wstring& log) {
  wchar_t self[MAX_PATH] = L"";
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring recorder = self;
  recorder = recorder.substr(0, recorder.find_last_of(L'\\') + 1) + L"browser_recorder.exe";
  const std::wstring command = L"\"" + recorder + L"\" \"" + log + L"\" \"%1\"";
  bool registered = ::GetFileAttributesW(recorder.c_str()) != INVALID_FILE_ATTRIBUTES;
  for (const wchar_t* protocol : {L"http", L"https", L"mailto"}) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(protocol) + L"\\shell\\open\\command";
    registered = registered &&
                 ::RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS &&
                 ::RegSetValueExW(
                     key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (key) ::RegCloseKey(key);
  }
  return registered;
}

// The addresses the recorder received so far, in the order they arrived.
inline std::vector<std::string> recordedAddresses(const std::wstring& log) {
  return lines(readFile(log));
}

}  // namespace check
