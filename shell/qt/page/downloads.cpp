#include "shell/qt/page/downloads.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <memory>

#include "shell/core/page/file_names.h"

namespace shell::qt {

namespace {

const QString kPartialSuffix = QStringLiteral(".part");

bool taken(const QDir& folder, const QString& name) {
  const QFileInfo info(folder.filePath(name));
  // A dangling link counts too: writing through it would land elsewhere.
  return info.exists() || info.isSymLink();
}

// The first of `name`, "stem (1).ext", ... for which `free` holds (the core's rule).
template <typename Free>
QString numbered(const QString& name, Free free) {
  return QString::fromStdString(core::numberedFileName(
      name.toStdString(),
      [&](const std::string& candidate) { return free(QString::fromStdString(candidate)); }));
}

QString failureReason(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
  using R = QWebEngineDownloadRequest;
  switch (reason) {
    case R::FileAccessDenied:
      return QStringLiteral("没有写入权限");
    case R::FileNoSpace:
      return QStringLiteral("磁盘空间不足");
    case R::FileNameTooLong:
      return QStringLiteral("文件名过长");
    case R::FileTooLarge:
      return QStringLiteral("文件过大");
    case R::FileVirusInfected:
    case R::FileBlocked:
    case R::FileSecurityCheckFailed:
      return QStringLiteral("文件被系统拦截");
    case R::FileTooShort:
    case R::FileHashMismatch:
      return QStringLiteral("文件不完整");
    case R::FileFailed:
    case R::FileTransientError:
      return QStringLiteral("无法写入文件");
    case R::NetworkTimeout:
      return QStringLiteral("网络超时");
    case R::NetworkFailed:
    case R::NetworkDisconnected:
    // The engine's "server content length mismatch", which Qt 6.4 does not name: the
    // connection ended before the whole file had come.
    case R::DownloadInterruptReason(38):
      return QStringLiteral("网络连接中断");
    case R::NetworkServerDown:
    case R::ServerUnreachable:
      return QStringLiteral("无法连接服务器");
    case R::ServerBadContent:
      return QStringLiteral("服务器上没有该文件");
    case R::ServerUnauthorized:
    case R::ServerForbidden:
      return QStringLiteral("没有下载权限");
    case R::ServerCertProblem:
      return QStringLiteral("服务器证书有误");
    case R::UserCanceled:
      return QStringLiteral("下载已取消");
    default:
      return QStringLiteral("下载出错");
  }
}

const QString kDoneTitle = QStringLiteral("下载完成");
const QString kFailedTitle = QStringLiteral("下载失败");

// Partial files of downloads under way, reserved from the moment they are named: the engine
// creates them only a little later.
using InFlight = QSet<QString>;

void announceFailure(const MessageSink& messages, const QString& name, const QString& reason) {
  if (messages) (void)messages(Message{kFailedTitle, name + QStringLiteral("：") + reason});
}

// One download on its way into the download folder.
struct Saving {
  MessageSink messages;
  std::shared_ptr<InFlight> inFlight;
  QDir folder;
  QString name;         // the final name wanted
  QString partialPath;  // where the engine writes until the download is complete
  bool ended = false;
};

void finish(QWebEngineDownloadRequest* download, QWebEngineDownloadRequest::DownloadState state,
            Saving& saving) {
  using D = QWebEngineDownloadRequest;
  if (saving.ended || state == D::DownloadRequested || state == D::DownloadInProgress) return;
  saving.ended = true;
  saving.inFlight->remove(saving.partialPath);
  if (state != D::DownloadCompleted) {
    // An interrupted download could be resumed, but nothing here would resume it: it is given
    // up, and the engine drops what it has written.
    if (state == D::DownloadInterrupted) download->cancel();
    QFile::remove(saving.partialPath);
    announceFailure(saving.messages, saving.name,
                    state == D::DownloadCancelled ? QStringLiteral("下载已取消")
                                                  : failureReason(download->interruptReason()));
    return;
  }
  // Another file may have taken the name meanwhile: rename never replaces one, so the next
  // free name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString finalName = uniqueFileName(saving.folder, saving.name);
    if (QFile::rename(saving.partialPath, saving.folder.filePath(finalName))) {
      if (saving.messages) (void)saving.messages(Message{kDoneTitle, finalName});
      return;
    }
    if (!taken(saving.folder, finalName)) break;
  }
  // The whole file stays under its partial name rather than being lost.
  announceFailure(saving.messages, saving.name, QStringLiteral("无法保存文件"));
}

void start(QWebEngineDownloadRequest* download, const MessageSink& messages,
           const std::shared_ptr<InFlight>& inFlight) {
  QString name = download->suggestedFileName();
  if (download->isSavePageDownload()) {
    // One self-contained file, not a page with a folder of parts beside it.
    download->setSavePageFormat(QWebEngineDownloadRequest::MimeHtmlSaveFormat);
    if (name.isEmpty()) name = download->downloadFileName();
  }
  name = safeFileName(name);
  if (download->isSavePageDownload() &&
      !name.endsWith(QLatin1String(".mhtml"), Qt::CaseInsensitive))
    name = QString::fromStdString(
               core::shortenedFileName(name.toStdString(), core::kMaxFileNameBytes - 6)) +
           QStringLiteral(".mhtml");

  const QString folderPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  QDir folder(folderPath);
  if (folderPath.isEmpty() || !folder.mkpath(QStringLiteral("."))) {
    download->cancel();
    announceFailure(messages, name, QStringLiteral("无法创建下载文件夹"));
    return;
  }
  const QString partial = numbered(name + kPartialSuffix, [&](const QString& candidate) {
    return !taken(folder, candidate) && !inFlight->contains(folder.filePath(candidate));
  });
  auto saving =
      std::make_shared<Saving>(Saving{messages, inFlight, folder, name, folder.filePath(partial)});
  inFlight->insert(saving->partialPath);
  download->setDownloadDirectory(folder.absolutePath());
  download->setDownloadFileName(partial);
  QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download,
                   [download, saving](QWebEngineDownloadRequest::DownloadState state) {
                     finish(download, state, *saving);
                   });
  download->accept();
}

}  // namespace

QString safeFileName(const QString& suggested) {
  return QString::fromStdString(core::safeFileName(suggested.toStdString()));
}

QString uniqueFileName(const QDir& folder, const QString& name) {
  return numbered(name, [&](const QString& candidate) { return !taken(folder, candidate); });
}

void saveDownloads(QWebEngineProfile* profile, MessageSink messages) {
  auto inFlight = std::make_shared<InFlight>();
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [messages = std::move(messages), inFlight](QWebEngineDownloadRequest* download) {
                     if (download->state() == QWebEngineDownloadRequest::DownloadRequested)
                       start(download, messages, inFlight);
                   });
}

}  // namespace shell::qt
