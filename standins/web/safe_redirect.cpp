/*
 * Checks a redirect target rule by rule and falls back to "/" on the first rule it breaks.
 */
#include "web/safe_redirect.h"

namespace web {

std::string safeNext(const std::string& next) {
  if (next.empty() || next.size() > 2048 || next[0] != '/') return "/";
  if (next.size() > 1 && next[1] == '/') return "/";
  for (unsigned char c : next) {
    if (c < 0x20 || c == 0x7F || c == '\\') return "/";
  }
  return next;
}

}  // namespace web
