#include "shell/qt/page/downloads.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <memory>

namespace shell::qt {

namespace {

const QString kFallbackName = QStringLiteral("download");
// Room is left for a " (n)" and the partial file's suffix within the 255 bytes that file
// systems allow for a name.
constexpr int kMaxNameBytes = 200;
const QString kPartialSuffix = QStringLiteral(".part");

bool forbiddenOnWindows(QChar c) {
  return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"/\\|?*").contains(c);
}

// Device names that Windows keeps for itself, also with an extension ("nul.txt").
bool reservedOnWindows(const QString& name) {
  const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
  static const QStringList devices = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
  if (devices.contains(stem)) return true;
  return stem.size() == 4 &&
         (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
         stem[3] >= QLatin1Char('0') && stem[3] <= QLatin1Char('9');
}

QString trimmedEnds(QString name) {
  // Windows drops trailing dots and spaces itself, so two names would meet in one file; a
  // leading dot would hide the file on other systems.
  auto edge = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
  while (!name.isEmpty() && edge(name.back())) name.chop(1);
  while (!name.isEmpty() && edge(name.front())) name.remove(0, 1);
  return name;
}

// Cuts `name` to at most `bytes` bytes of UTF-8, keeping a short extension, never inside a
// character.
QString shortened(const QString& name, int bytes) {
  if (name.toUtf8().size() <= bytes) return name;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
  QString stem = name.left(name.size() - extension.size());
  const int room = bytes - int(extension.toUtf8().size());
  while (!stem.isEmpty() && stem.toUtf8().size() > room) {
    stem.chop(1);
    if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
  }
  return trimmedEnds(stem) + extension;
}

bool taken(const QDir& folder, const QString& name) {
  const QFileInfo info(folder.filePath(name));
  // A dangling link counts too: writing through it would land elsewhere.
  return info.exists() || info.isSymLink();
}

// The first of `name`, "stem (1).ext", ... for which `free` holds.
template <typename Free>
QString numbered(const QString& name, Free free) {
  if (free(name)) return name;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
    if (free(candidate)) return candidate;
  }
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
    name = shortened(name, kMaxNameBytes - 6) + QStringLiteral(".mhtml");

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
  QString name = suggested;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  name = parts.isEmpty() ? QString() : parts.back();
  for (QChar& c : name)
    if (forbiddenOnWindows(c)) c = QLatin1Char('_');
  name = shortened(trimmedEnds(name), kMaxNameBytes);
  if (name.isEmpty()) return kFallbackName;
  if (reservedOnWindows(name)) name.prepend(QLatin1Char('_'));
  return name;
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
