// The constant texts the host carries, embedded byte for byte at build time from assets/.
#pragma once

#include <string_view>

namespace assets {
extern const std::string_view skillTemplate;  // assets/skill/SKILL.md, with one "%s"
extern const std::string_view skillScript;    // assets/skill/scripts/morvex.py
extern const std::string_view shellHTML;      // assets/shell.html, with "{{SERVER_URL}}"
}  // namespace assets
