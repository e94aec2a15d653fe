#include "shell/qt/page/downloads.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <memory>

#include "shell/core/page/downloads.h"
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

core::DownloadFailure failure(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
  using R = QWebEngineDownloadRequest;
  using F = core::DownloadFailure;
  switch (reason) {
    case R::FileAccessDenied:
      return F::AccessDenied;
    case R::FileNoSpace:
      return F::NoSpace;
    case R::FileNameTooLong:
      return F::NameTooLong;
    case R::FileTooLarge:
      return F::TooLarge;
    case R::FileVirusInfected:
    case R::FileBlocked:
    case R::FileSecurityCheckFailed:
      return F::Blocked;
    case R::FileTooShort:
    case R::FileHashMismatch:
      return F::Incomplete;
    case R::FileFailed:
    case R::FileTransientError:
      return F::WriteFailed;
    case R::NetworkTimeout:
      return F::NetworkTimeout;
    case R::NetworkFailed:
    case R::NetworkDisconnected:
    // The engine's "server content length mismatch", which Qt 6.4 does not name: the
    // connection ended before the whole file had come.
    case R::DownloadInterruptReason(38):
      return F::ConnectionLost;
    case R::NetworkServerDown:
    case R::ServerUnreachable:
      return F::ServerUnreachable;
    case R::ServerBadContent:
      return F::NotOnServer;
    case R::ServerUnauthorized:
    case R::ServerForbidden:
      return F::NotAllowed;
    case R::ServerCertProblem:
      return F::CertificateProblem;
    case R::UserCanceled:
      return F::Cancelled;
    default:
      return F::Other;
  }
}

// Partial files of downloads under way, reserved from the moment they are named: the engine
// creates them only a little later.
using InFlight = QSet<QString>;

void announceFailure(core::NotificationPresenter& notifications, const QString& name,
                     core::DownloadFailure reason) {
  (void)notifications.present(core::downloadFailed(name.toStdString(), reason));
}

// One download on its way into the download folder.
struct Saving {
  core::NotificationPresenter& notifications;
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
    announceFailure(saving.notifications, saving.name,
                    state == D::DownloadCancelled ? core::DownloadFailure::Cancelled
                                                  : failure(download->interruptReason()));
    return;
  }
  // Another file may have taken the name meanwhile: rename never replaces one, so the next
  // free name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString finalName = uniqueFileName(saving.folder, saving.name);
    if (QFile::rename(saving.partialPath, saving.folder.filePath(finalName))) {
      (void)saving.notifications.present(core::downloadSaved(finalName.toStdString()));
      return;
    }
    if (!taken(saving.folder, finalName)) break;
  }
  // The whole file stays under its partial name rather than being lost.
  announceFailure(saving.notifications, saving.name, core::DownloadFailure::CannotSave);
}

void start(QWebEngineDownloadRequest* download, core::NotificationPresenter& notifications,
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
    announceFailure(notifications, name, core::DownloadFailure::NoFolder);
    return;
  }
  const QString partial = numbered(name + kPartialSuffix, [&](const QString& candidate) {
    return !taken(folder, candidate) && !inFlight->contains(folder.filePath(candidate));
  });
  auto saving = std::make_shared<Saving>(
      Saving{notifications, inFlight, folder, name, folder.filePath(partial)});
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

void saveDownloads(QWebEngineProfile* profile, core::NotificationPresenter& notifications) {
  auto inFlight = std::make_shared<InFlight>();
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [&notifications, inFlight](QWebEngineDownloadRequest* download) {
                     if (download->state() == QWebEngineDownloadRequest::DownloadRequested)
                       start(download, notifications, inFlight);
                   });
}

}  // namespace shell::qt
