#include "shell/webview2/window/address.h"

#include <urlmon.h>
#include <windows.h>
#include <wrl/client.h>

#include <optional>

#include "shell/core/window/in_app_origin.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

using Microsoft::WRL::ComPtr;

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// An absolute address as the system reads it; nullopt for one it does not (no scheme, not
// valid).
std::optional<ComPtr<IUri>> parse(std::string_view address) {
  if (address.empty()) return std::nullopt;
  ComPtr<IUri> uri;
  if (FAILED(CreateUri(toWide(address).c_str(), Uri_CREATE_CANONICALIZE, 0, &uri)) || !uri)
    return std::nullopt;
  return uri;
}

std::string property(IUri* uri, Uri_PROPERTY which) {
  ComText<Freed::SysString> value;
  if (uri->GetPropertyBSTR(which, value.put(), 0) != S_OK) return {};
  return value.utf8();
}

// The port the address names itself, -1 for none (or the scheme's default, which is none).
int explicitPort(IUri* uri) {
  BOOL has = FALSE;
  DWORD port = 0;
  if (FAILED(uri->HasProperty(Uri_PROPERTY_PORT, &has)) || !has) return -1;
  if (uri->GetPropertyDWORD(Uri_PROPERTY_PORT, &port, 0) != S_OK) return -1;
  const int given = static_cast<int>(port);
  return given == core::defaultPort(lower(property(uri, Uri_PROPERTY_SCHEME_NAME))) ? -1 : given;
}

// The host in lower case, an IPv6 address without its brackets; empty for none.
std::string hostOf(IUri* uri) {
  std::string host = lower(property(uri, Uri_PROPERTY_HOST));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::wstring inAppFilter() { return toWide(core::inAppOrigin() + "/*"); }

bool isInAppOrigin(std::string_view address) {
  const auto uri = parse(address);
  if (!uri) return false;
  IUri* u = uri->Get();
  const std::string scheme = property(u, Uri_PROPERTY_SCHEME_NAME);
  const std::string host = property(u, Uri_PROPERTY_HOST);
  const std::string user = property(u, Uri_PROPERTY_USER_INFO);
  // A port, even the empty one of "morvex://app:/", makes the authority longer than its user
  // and host.
  const size_t named = host.size() + (user.empty() ? 0 : user.size() + 1);
  const bool port = explicitPort(u) >= 0 || property(u, Uri_PROPERTY_AUTHORITY).size() != named;
  return core::isInAppOrigin({scheme, host, port, !user.empty()});
}

std::string resolveStartPage(std::string_view address) {
  if (parse(address)) return std::string(address);
  while (!address.empty() && address.front() == '/') address.remove_prefix(1);
  return core::inAppOrigin() + "/" + std::string(address);
}

std::string requestPath(std::string_view address) {
  const auto uri = parse(address);
  if (!uri) return "/";
  std::string path = property(uri->Get(), Uri_PROPERTY_PATH);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path + property(uri->Get(), Uri_PROPERTY_QUERY);
}

std::string originOf(std::string_view address) {
  const auto uri = parse(address);
  if (!uri) return {};
  IUri* u = uri->Get();
  const core::AddressParts parts{lower(property(u, Uri_PROPERTY_SCHEME_NAME)), hostOf(u),
                                 explicitPort(u)};
  if (parts.host.empty()) return {};
  std::string origin = parts.scheme + "://";
  origin += parts.host.find(':') != std::string::npos ? "[" + parts.host + "]" : parts.host;
  if (parts.port >= 0) origin += ":" + std::to_string(parts.port);
  return origin;
}

core::AddressParts addressParts(std::string_view address) {
  core::AddressParts parts;
  const auto uri = parse(address);
  if (!uri) return parts;
  IUri* u = uri->Get();
  parts.scheme = lower(property(u, Uri_PROPERTY_SCHEME_NAME));
  std::wstring name = toWide(hostOf(u));
  // The public suffix list writes internationalised names in Unicode; the web view gives them
  // in their ASCII form (xn--…).
  if (!name.empty() && name.find(L':') == std::wstring::npos) {
    const int size = IdnToUnicode(0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (size > 0) {
      std::wstring unicode(static_cast<size_t>(size), L'\0');
      if (IdnToUnicode(0, name.data(), static_cast<int>(name.size()), unicode.data(), size) > 0) {
        CharLowerBuffW(unicode.data(), static_cast<DWORD>(unicode.size()));
        name = std::move(unicode);
      }
    }
  }
  parts.host = toUtf8(name);
  parts.port = explicitPort(u);
  return parts;
}

}  // namespace shell::webview2
