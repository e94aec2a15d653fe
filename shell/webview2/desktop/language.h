// The language of the runtime's own texts (its context menu, its error pages, its dialogs):
// the person's Windows display language, as the environment options' Language takes it.
#pragma once

#include <string>

namespace shell::webview2 {

// The first of the person's preferred display languages as a tag ("zh-CN", "en-US"); empty
// when the system names none (the runtime then takes its own default).
std::wstring displayLanguage();

}  // namespace shell::webview2
