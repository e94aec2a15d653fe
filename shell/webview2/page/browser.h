// Opens an address of another site in the person's default browser (ShellExecuteW).
#pragma once

#include <string>

namespace shell::webview2 {

void openInBrowser(const std::string& address);

}  // namespace shell::webview2
