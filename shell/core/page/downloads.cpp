#include "shell/core/page/downloads.h"

namespace shell::core {

namespace {

constexpr char kSavedTitle[] = "下载完成";
constexpr char kFailedTitle[] = "下载失败";

}  // namespace

std::string_view downloadFailureText(DownloadFailure reason) {
  switch (reason) {
    case DownloadFailure::AccessDenied:
      return "没有写入权限";
    case DownloadFailure::NoSpace:
      return "磁盘空间不足";
    case DownloadFailure::NameTooLong:
      return "文件名过长";
    case DownloadFailure::TooLarge:
      return "文件过大";
    case DownloadFailure::Blocked:
      return "文件被系统拦截";
    case DownloadFailure::Incomplete:
      return "文件不完整";
    case DownloadFailure::WriteFailed:
      return "无法写入文件";
    case DownloadFailure::NetworkTimeout:
      return "网络超时";
    case DownloadFailure::ConnectionLost:
      return "网络连接中断";
    case DownloadFailure::ServerUnreachable:
      return "无法连接服务器";
    case DownloadFailure::NotOnServer:
      return "服务器上没有该文件";
    case DownloadFailure::NotAllowed:
      return "没有下载权限";
    case DownloadFailure::CertificateProblem:
      return "服务器证书有误";
    case DownloadFailure::Cancelled:
      return "下载已取消";
    case DownloadFailure::NoFolder:
      return "无法创建下载文件夹";
    case DownloadFailure::CannotSave:
      return "无法保存文件";
    case DownloadFailure::Other:
      break;
  }
  return "下载出错";
}

Notification downloadSaved(std::string where) {
  Notification saved;
  saved.title = kSavedTitle;
  saved.body = std::move(where);
  return saved;
}

Notification downloadFailed(std::string_view name, DownloadFailure reason) {
  Notification failed;
  failed.title = kFailedTitle;
  failed.body = std::string(name) + "：" + std::string(downloadFailureText(reason));
  return failed;
}

}  // namespace shell::core
