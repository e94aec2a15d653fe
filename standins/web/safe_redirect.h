// Where a login may send the browser next: only to a path on this site.
#pragma once

#include <string>

namespace web {

// Returns `next` when it is a path on this site ("/", "/tasks/3?x=1"), else "/". Refused:
// anything not starting with one "/", "//host" and "/\host" (both read as another host by
// browsers), any backslash, control characters (browsers drop tab and line breaks, which
// could turn "/\t/host" into "//host"), and texts longer than 2048 bytes.
std::string safeNext(const std::string& next);

}  // namespace web
