#include "shell/qt/window/runtime_script.h"

#include <QFile>
#include <string_view>

#include "shell/core/window/runtime_script.h"

namespace assets {
extern const std::string_view shellTransportQt;  // shell/qt/window/transport.js
}

namespace shell::qt {

const QByteArray& runtimeScript() {
  static const QByteArray script = [] {
    QByteArray text;
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channel.open(QIODevice::ReadOnly)) text = channel.readAll();
    text += "\n";
    text += QByteArray::fromStdString(core::runtimeScript(assets::shellTransportQt));
    return text;
  }();
  return script;
}

}  // namespace shell::qt
