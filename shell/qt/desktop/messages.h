// Short messages for the person: a download that ended, a notification of the web service's
// site. They go to the desktop's notification server where there is one, else to the tray
// icon; without either they are dropped.
#pragma once

#include <QString>
#include <functional>

namespace shell::qt {

struct Message {
  QString title;
  QString body;  // plain text
  // A message with the tag of one still shown replaces it; empty: never replaces one.
  QString tag;
  std::function<void()> onClick;  // the person clicked the message; UI thread
  std::function<void()> onClose;  // the person closed it without clicking; UI thread
};

// Takes a message back from the screen; does nothing once it is gone. UI thread.
using Withdraw = std::function<void()>;

// Shows a message; what it returns withdraws it. UI thread.
using MessageSink = std::function<Withdraw(Message message)>;

}  // namespace shell::qt
