// HTML building blocks of the web service's pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "web/store.h"

namespace web {

std::string escape(const std::string& text);
std::string yuan(std::int64_t fen);  // "5.00 元"
std::string taskStatusLabel(const std::string& status);
std::string applicationStatusLabel(const std::string& status);
// A whole page: header with the site's name, navigation and the login state, then `body`.
std::string page(const std::string& title, const std::optional<User>& user,
                 const std::string& currentPath, const std::string& body);

}  // namespace web
