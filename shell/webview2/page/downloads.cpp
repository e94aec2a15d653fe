#include "shell/webview2/page/downloads.h"

#include <shlobj.h>

#include <memory>

#include "shell/webview2/com.h"
#include "shell/webview2/events.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

// Paths of the downloads under way (lower case), taken from the moment they are named: the
// runtime makes the file only later.
using InFlight = std::set<std::wstring>;

// Once the download ends: the balloon says where it is, or why it failed. Followed in the
// view's subscriptions: a download of a view that is gone is no more.
void watch(ICoreWebView2DownloadOperation* operation, Subscriptions& subscriptions,
           const std::filesystem::path& path, std::shared_ptr<InFlight> inFlight,
           core::NotificationPresenter& notifications) {
  auto ended = std::make_shared<bool>(false);
  subscriptions.add(operation, WEBVIEW2_EVENT(ICoreWebView2DownloadOperation, StateChanged),
                    [path, inFlight, &notifications, ended](
                        ICoreWebView2DownloadOperation* download, IUnknown*) -> HRESULT {
                      COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                      if (!succeeded(download->get_State(&state), "get_State")) return S_OK;
                      if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS || *ended) return S_OK;
                      *ended = true;
                      inFlight->erase(foldedPath(path));
                      if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                        (void)notifications.present(core::downloadSaved(toUtf8(path.wstring())));
                        return S_OK;
                      }
                      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason =
                          COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
                      succeeded(download->get_InterruptReason(&reason), "get_InterruptReason");
                      (void)notifications.present(core::downloadFailed(
                          toUtf8(path.filename().wstring()), downloadFailure(reason)));
                      return S_OK;
                    });
}

}  // namespace

core::DownloadFailure downloadFailure(int reason) {
  using F = core::DownloadFailure;
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return F::AccessDenied;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return F::NoSpace;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return F::NameTooLong;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return F::TooLarge;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return F::Blocked;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH:
      return F::Incomplete;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
      return F::WriteFailed;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
      return F::NetworkTimeout;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    // The connection ended before the whole file had come.
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
      return F::ConnectionLost;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
      return F::ServerUnreachable;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
      return F::NotOnServer;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      return F::NotAllowed;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
      return F::CertificateProblem;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return F::Cancelled;
    default:
      return F::Other;
  }
}

std::filesystem::path downloadsFolder() {
  ComText known;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, known.put())))
    return {};
  const std::filesystem::path folder(known.wide());
  if (folder.empty()) return {};
  const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return {};
  return folder;
}

void saveDownloads(ICoreWebView2* view, Subscriptions& subscriptions,
                   core::NotificationPresenter& notifications) {
  ComPtr<ICoreWebView2_4> downloading;
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&downloading)))) return;
  auto inFlight = std::make_shared<InFlight>();
  // The handler runs only while the subscriptions stand: it may use them.
  subscriptions.add(
      downloading.Get(), WEBVIEW2_EVENT(ICoreWebView2_4, DownloadStarting),
      [inFlight, &notifications, &subscriptions](
          ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
        // The runtime's own download dialog stays away: the tray says how it ended.
        succeeded(args->put_Handled(TRUE), "put_Handled");
        ComText suggested;
        succeeded(args->get_ResultFilePath(suggested.put()), "get_ResultFilePath");
        const std::wstring suggestedPath(suggested.wide());
        const std::filesystem::path folder = downloadsFolder();
        if (folder.empty()) {
          succeeded(args->put_Cancel(TRUE), "put_Cancel");
          (void)notifications.present(core::downloadFailed(
              toUtf8(std::filesystem::path(suggestedPath).filename().wstring()),
              core::DownloadFailure::NoFolder));
          return S_OK;
        }
        const std::filesystem::path target = downloadTarget(folder, suggestedPath, *inFlight);
        if (!succeeded(args->put_ResultFilePath(target.c_str()), "put_ResultFilePath")) return S_OK;
        inFlight->insert(foldedPath(target));
        ComPtr<ICoreWebView2DownloadOperation> operation;
        if (succeeded(args->get_DownloadOperation(&operation), "get_DownloadOperation") &&
            operation)
          watch(operation.Get(), subscriptions, target, inFlight, notifications);
        return S_OK;
      });
}

}  // namespace shell::webview2
