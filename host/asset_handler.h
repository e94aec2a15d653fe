// The in-app origin's handler: every request gets the shell page, filled with the server
// address.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace host {

// `text` escaped for the inside of a double-quoted script string literal: backslash and double
// quote get a backslash; control characters (U+0000 to U+001F, U+007F to U+009F), U+2028,
// U+2029 and "<" become \uXXXX.
std::string escapeForScriptString(std::string_view text);

// The shell page with the server address in its `serverURL` literal.
std::string fillShellPage(std::string_view pageTemplate, std::string_view serverURL);

// A handler that answers every request with the filled page as "text/html; charset=utf-8".
shell::AssetHandler assetHandler(const std::string& serverURL);

}  // namespace host
