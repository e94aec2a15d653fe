#include "host/asset_handler.h"

#include <cstdio>
#include <memory>

#include "host/assets.h"
#include "host/template_fill.h"

namespace host {

std::string escapeForScriptString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto unicodeEscape = [&out](unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || c == '<') {
      unicodeEscape(c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F, the second range of control characters.
      unicodeEscape(static_cast<unsigned char>(text[i + 1]));
      i += 1;
    } else if (c == 0xe2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      unicodeEscape(static_cast<unsigned char>(text[i + 2]) == 0xa8 ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string fillShellPage(std::string_view pageTemplate, std::string_view serverURL) {
  return fillPlaceholder(pageTemplate, "{{SERVER_URL}}", serverURL, escapeForScriptString);
}

shell::AssetHandler assetHandler(const std::string& serverURL) {
  auto page = std::make_shared<const std::string>(fillShellPage(assets::shellHTML, serverURL));
  return [page](const shell::AssetRequest&) {
    return shell::AssetResponse{"text/html; charset=utf-8", *page};
  };
}

}  // namespace host
