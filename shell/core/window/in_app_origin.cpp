#include "shell/core/window/in_app_origin.h"

namespace shell::core {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string inAppOrigin() { return std::string(kInAppScheme) + "://" + std::string(kInAppHost); }

bool isInAppOrigin(const Authority& address) {
  return sameLetters(address.scheme, kInAppScheme) && sameLetters(address.host, kInAppHost) &&
         !address.port && !address.userInfo;
}

bool asksForRuntimeScript(std::string_view path) {
  return path.substr(0, path.find('?')) == kRuntimeScriptPath;
}

bool inAppRequestRefused(InAppRequestFor what) { return what == InAppRequestFor::FrameDocument; }

std::optional<AssetResponse> answerInAppRequest(const AssetRequest& request,
                                                std::string_view runtimeScript,
                                                const AssetHandler& handler) {
  if (asksForRuntimeScript(request.path))
    return AssetResponse{"text/javascript; charset=utf-8", std::string(runtimeScript)};
  if (!handler) return std::nullopt;
  return handler(request);
}

}  // namespace shell::core
