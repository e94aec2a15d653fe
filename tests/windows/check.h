// What the check programs under Wine share: their log (check.log in the test's folder, ending
// with PASS when every check held), waiting while the thread's messages are handled, and the
// stand-in's record.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32_text.h"

namespace check {

inline std::wstring wide(const std::string& text) { return platform::toWide(text); }
inline std::string utf8(const std::wstring& text) { return platform::toUtf8(text); }

// A path with backslashes only: the WebView2 loader takes "Z:/..." for a relative path.
inline std::wstring windowsPath(std::wstring path) {
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

inline std::string readFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::wstring& path, const std::string& text) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A program that crashes under Wine ends with its report on standard error instead of
// waiting for a person to close Wine's crash dialog. Call first.
inline void noCrashDialog() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const DWORD no = 0;
    ::RegSetValueExW(key, L"ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&no),
                     sizeof no);
    ::RegCloseKey(key);
  }
}

// The check log: every line also goes to standard error.
class Log {
 public:
  explicit Log(const std::wstring& folder) : path(folder + L"\\check.log") { writeFile(path, ""); }
  void say(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    append(buffer);
  }
  // Notes a failed check unless `held`; gives `held`.
  bool expect(bool held, const std::string& what) {
    append((held ? "ok:   " : "FAIL: ") + what);
    if (!held) failed = true;
    return held;
  }
  int finish() {
    append(failed ? "FAILED" : "PASS");
    return failed ? 1 : 0;
  }

 private:
  void append(const std::string& line) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::app);
    out << line << "\n";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::wstring path;
  bool failed = false;
};

// Handles this thread's messages until `done` holds or `milliseconds` passed; gives `done`.
inline bool waitFor(const std::function<bool()>& done, DWORD milliseconds) {
  const ULONGLONG end = ::GetTickCount64() + milliseconds;
  while (!done()) {
    if (::GetTickCount64() >= end) return done();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// The stand-in's record (MORVEX_STANDIN_RECORD).
class Record {
 public:
  explicit Record(std::wstring path) : path(std::move(path)) {}
  std::vector<std::string> all() const { return lines(readFile(path)); }
  // The first line that starts with `prefix`, or "" when none does.
  std::string find(const std::string& prefix) const {
    for (const auto& line : all())
      if (line.rfind(prefix, 0) == 0) return line;
    return "";
  }
  bool has(const std::string& prefix) const { return !find(prefix).empty(); }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : all()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  std::wstring path;
};

}  // namespace check
