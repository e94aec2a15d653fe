// What the person is told of a download, the same from every shell: where it was saved, or its
// name and why it failed, in the words below. The reasons name no engine: each shell maps its
// engine's interrupt reasons onto them.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/desktop/notifications.h"

namespace shell::core {

enum class DownloadFailure {
  AccessDenied,        // the folder may not be written
  NoSpace,             // the disk is full
  NameTooLong,         // the file system refused the name's length
  TooLarge,            // the file system refused the file's size
  Blocked,             // a virus scan, a policy or a security check stopped it
  Incomplete,          // less came than was announced, or not what was announced
  WriteFailed,         // the file could not be written
  NetworkTimeout,      // the network took too long
  ConnectionLost,      // the connection ended before the whole file had come
  ServerUnreachable,   // the server could not be reached
  NotOnServer,         // the server does not have the file
  NotAllowed,          // the server refused the download
  CertificateProblem,  // the server's certificate is wrong
  Cancelled,           // the person, or the shutdown, ended it
  NoFolder,            // the download folder could not be made
  CannotSave,          // the whole file came but could not be put under its name
  Other,               // anything else
};

// The words for `reason`.
std::string_view downloadFailureText(DownloadFailure reason);

// The message of a download saved: where it is (a name, or a path where the desktop's message
// says nothing else of the folder).
Notification downloadSaved(std::string where);
// The message of a download that failed: its name and why.
Notification downloadFailed(std::string_view name, DownloadFailure reason);

}  // namespace shell::core
