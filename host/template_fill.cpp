#include "host/template_fill.h"

namespace host {

std::string verbatim(std::string_view value) { return std::string(value); }

std::string fillPlaceholder(std::string_view text, std::string_view placeholder,
                            std::string_view value, Escape escape) {
  const auto at = text.find(placeholder);
  if (at == std::string_view::npos) return std::string(text);
  std::string filled(text.substr(0, at));
  filled += escape(value);
  filled += text.substr(at + placeholder.size());
  return filled;
}

}  // namespace host
