// The calls the stand-in refuses, as a runtime may refuse any: MORVEX_STANDIN_REFUSE names them,
// method names apart by spaces ("add_PermissionRequested AddScriptToExecuteOnDocumentCreated");
// each then answers E_ACCESSDENIED and is recorded as "refused METHOD".
#pragma once

#include <windows.h>

#include <sstream>
#include <string>

#include "standin/strings.h"

namespace standin {

inline bool refuses(const std::string& method) {
  static const std::string refused = [] {
    wchar_t buffer[4096];
    const DWORD length = ::GetEnvironmentVariableW(L"MORVEX_STANDIN_REFUSE", buffer, 4096);
    return length > 0 && length < 4096 ? utf8(std::wstring(buffer, length)) : std::string();
  }();
  std::istringstream names(refused);
  for (std::string name; names >> name;)
    if (name == method) return true;
  return false;
}

}  // namespace standin
