// What the download's handling decides without a web view (downloads.h).
#include <windows.h>

#include "host/page/file_names.h"
#include "shell/webview2/page/downloads.h"

namespace shell::webview2 {

namespace {

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Taken: a file, a folder or a link (a dangling one too: writing through it would land
// elsewhere).
bool taken(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
         GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

std::wstring foldedPath(const std::filesystem::path& path) {
  std::wstring folded = path.wstring();
  if (!folded.empty()) CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  return folded;
}

std::filesystem::path downloadTarget(const std::filesystem::path& folder,
                                     std::wstring_view suggestedPath,
                                     const std::set<std::wstring>& reserved) {
  const std::string name = host::safeFileName(utf8(suggestedPath));
  const std::string free = host::numberedFileName(name, [&](const std::string& candidate) {
    const std::filesystem::path path = folder / wide(candidate);
    return !taken(path) && !reserved.contains(foldedPath(path));
  });
  return folder / wide(free);
}

}  // namespace shell::webview2
