#include "shell/core/window/runtime_script.h"

#include "shell/core/window/in_app_origin.h"

namespace assets {
extern const std::string_view shellRuntime;  // shell/core/window/runtime.js
}

namespace shell::core {

std::string runtimeScript(std::string_view transport) {
  // The names are plain words: they need no escaping in a string literal.
  const std::string names =
      "{scheme: \"" + std::string(kInAppScheme) + "\", host: \"" + std::string(kInAppHost) + "\"}";
  std::string script;
  // A statement of its own, whatever script comes before it.
  script += ";";
  script += assets::shellRuntime;
  script += "(" + names + ",\n";
  script += transport;
  script += ");\n";
  return script;
}

}  // namespace shell::core
