// Downloads of the shell's pages (a link to an attachment, a download by script): saved
// without the runtime's dialog into the person's Downloads folder, under the core's safe name
// (shell/core/page/file_names.h) that takes no file's place, and announced by the tray's balloon,
// which says where the file is (shell/core/page/downloads.h).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "shell/core/desktop/notifications.h"
#include "shell/core/page/downloads.h"

struct ICoreWebView2;

namespace shell::webview2 {

class Subscriptions;

// Where a download the runtime would save at `suggestedPath` goes in `folder`: the core's safe
// form of its file name, numbered past every file or folder there and every path in
// `reserved` (downloads under way, lower case).
std::filesystem::path downloadTarget(const std::filesystem::path& folder,
                                     std::wstring_view suggestedPath,
                                     const std::set<std::wstring>& reserved);

// A path in lower case, as `reserved` holds them (Windows' names are not case sensitive).
std::wstring foldedPath(const std::filesystem::path& path);

// Why an interrupted download failed (COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON), in the core's words.
core::DownloadFailure downloadFailure(int reason);

// The person's Downloads folder (FOLDERID_Downloads), made if it is not there yet; empty when
// there is none.
std::filesystem::path downloadsFolder();

// Saves the downloads of `view`'s pages, following them (and each download's end) in
// `subscriptions`; `notifications` tells how each one ended, and must outlive the view.
void saveDownloads(ICoreWebView2* view, Subscriptions& subscriptions,
                   core::NotificationPresenter& notifications);

}  // namespace shell::webview2
