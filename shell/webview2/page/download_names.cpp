// What the download's handling decides without a web view (downloads.h).
#include <windows.h>

#include "shell/core/page/file_names.h"
#include "shell/webview2/page/downloads.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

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
  const std::string name = core::safeFileName(toUtf8(suggestedPath));
  const std::string free = core::numberedFileName(name, [&](const std::string& candidate) {
    const std::filesystem::path path = folder / toWide(candidate);
    return !taken(path) && !reserved.contains(foldedPath(path));
  });
  return folder / toWide(free);
}

}  // namespace shell::webview2
