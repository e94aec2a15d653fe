// Filling a constant text's one placeholder with a value, the value escaped as its place asks.
#pragma once

#include <string>
#include <string_view>

namespace host {

// How a value is written into its place: `verbatim`, or an escaping such as
// escapeForScriptString (asset_handler.h).
using Escape = std::string (*)(std::string_view);

// The value as it is.
std::string verbatim(std::string_view value);

// `text` with its first `placeholder` replaced by `escape(value)`; every other byte as in
// `text`. Without a placeholder, `text` unchanged.
std::string fillPlaceholder(std::string_view text, std::string_view placeholder,
                            std::string_view value, Escape escape);

}  // namespace host
