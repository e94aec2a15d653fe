// Opens an address of another site in the person's default browser (ShellExecuteW).
//
// For the tests under Wine, which have no browser: with MORVEX_TEST_BROWSER_LOG naming a file
// that already exists, the address is appended to it as a line instead. The host never makes
// that file, so the variable alone changes nothing, and it only ever takes addresses that
// would have gone to the browser.
#pragma once

#include <string>

namespace shell::webview2 {

void openInBrowser(const std::string& address);

}  // namespace shell::webview2
