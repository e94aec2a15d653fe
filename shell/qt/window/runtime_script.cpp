#include "shell/qt/window/runtime_script.h"

#include <QFile>
#include <string_view>

namespace assets {
extern const std::string_view shellRuntime;  // shell/qt/window/runtime.js
}

namespace shell::qt {

QByteArray runtimeScript() {
  static const QByteArray script = [] {
    QByteArray text;
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channel.open(QIODevice::ReadOnly)) text = channel.readAll();
    text += "\n";
    text += QByteArray(assets::shellRuntime.data(),
                       static_cast<qsizetype>(assets::shellRuntime.size()));
    return text;
  }();
  return script;
}

}  // namespace shell::qt
