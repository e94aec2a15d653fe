#include "shell/webview2/page/downloads.h"

#include <shlobj.h>

#include <memory>

#include "shell/webview2/com.h"
#include "shell/webview2/events.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

const char kDoneTitle[] = "下载完成";
const char kFailedTitle[] = "下载失败";

// Paths of the downloads under way (lower case), taken from the moment they are named: the
// runtime makes the file only later.
using InFlight = std::set<std::wstring>;

void announce(const BalloonSink& balloons, const std::string& title, const std::string& text) {
  if (balloons.show) (void)balloons.show(Balloon{title, text, nullptr, nullptr});
}

// Once the download ends: the balloon says where it is, or why it failed. Followed in the
// view's subscriptions: a download of a view that is gone is no more.
void watch(ICoreWebView2DownloadOperation* operation, Subscriptions& subscriptions,
           const std::filesystem::path& path, std::shared_ptr<InFlight> inFlight,
           BalloonSink balloons) {
  auto ended = std::make_shared<bool>(false);
  subscriptions.add(
      operation, WEBVIEW2_EVENT(ICoreWebView2DownloadOperation, StateChanged),
      [path, inFlight, balloons, ended](ICoreWebView2DownloadOperation* download,
                                        IUnknown*) -> HRESULT {
        COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        if (!succeeded(download->get_State(&state), "get_State")) return S_OK;
        if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS || *ended) return S_OK;
        *ended = true;
        inFlight->erase(foldedPath(path));
        if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
          announce(balloons, kDoneTitle, toUtf8(path.wstring()));
          return S_OK;
        }
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        succeeded(download->get_InterruptReason(&reason), "get_InterruptReason");
        announce(balloons, kFailedTitle,
                 toUtf8(path.filename().wstring()) + "：" + downloadFailureReason(reason));
        return S_OK;
      });
}

}  // namespace

std::string downloadFailureReason(int reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return "没有写入权限";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return "磁盘空间不足";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return "文件名过长";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return "文件过大";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return "文件被系统拦截";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH:
      return "文件不完整";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
      return "无法写入文件";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
      return "网络超时";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    // The connection ended before the whole file had come.
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
      return "网络连接中断";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
      return "无法连接服务器";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
      return "服务器上没有该文件";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      return "没有下载权限";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
      return "服务器证书有误";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return "下载已取消";
    default:
      return "下载出错";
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

void saveDownloads(ICoreWebView2* view, Subscriptions& subscriptions, BalloonSink balloons) {
  ComPtr<ICoreWebView2_4> downloading;
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&downloading)))) return;
  auto inFlight = std::make_shared<InFlight>();
  // The handler runs only while the subscriptions stand: it may use them.
  subscriptions.add(
      downloading.Get(), WEBVIEW2_EVENT(ICoreWebView2_4, DownloadStarting),
      [inFlight, balloons, &subscriptions](
          ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
        // The runtime's own download dialog stays away: the tray says how it ended.
        succeeded(args->put_Handled(TRUE), "put_Handled");
        ComText suggested;
        succeeded(args->get_ResultFilePath(suggested.put()), "get_ResultFilePath");
        const std::wstring suggestedPath(suggested.wide());
        const std::filesystem::path folder = downloadsFolder();
        if (folder.empty()) {
          succeeded(args->put_Cancel(TRUE), "put_Cancel");
          announce(balloons, kFailedTitle,
                   toUtf8(std::filesystem::path(suggestedPath).filename().wstring()) +
                       "：无法创建下载文件夹");
          return S_OK;
        }
        const std::filesystem::path target = downloadTarget(folder, suggestedPath, *inFlight);
        if (!succeeded(args->put_ResultFilePath(target.c_str()), "put_ResultFilePath")) return S_OK;
        inFlight->insert(foldedPath(target));
        ComPtr<ICoreWebView2DownloadOperation> operation;
        if (succeeded(args->get_DownloadOperation(&operation), "get_DownloadOperation") &&
            operation)
          watch(operation.Get(), subscriptions, target, inFlight, balloons);
        return S_OK;
      });
}

}  // namespace shell::webview2
