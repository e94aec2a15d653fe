// The names downloads are saved under, the same on every system the host runs on: a name a
// page suggests made safe (no folder parts, nothing Windows refuses), and the first name of a
// folder that no file takes yet. Names are UTF-8; the file system is asked through `free`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace shell::core {

// The name a download is saved under when the page suggests nothing usable.
inline constexpr char kFallbackFileName[] = "download";
// Room is left for a " (n)" and a partial file's suffix within the 255 bytes that file
// systems allow for a name.
inline constexpr std::size_t kMaxFileNameBytes = 200;

// A file name made from `suggested`: without Unicode's bidirectional controls (which would
// show the name as another), its last folder part only, the characters Windows refuses
// (controls, <>:"/\|?*) as '_', no leading or trailing dots and spaces (Windows drops trailing
// ones itself, a leading dot hides a file elsewhere), Windows' device names (CON, NUL.txt, COM1,
// COM¹, ...) prefixed with '_', at most kMaxFileNameBytes bytes; never empty.
std::string safeFileName(std::string_view suggested);

// `name` cut to at most `bytes` bytes, never inside a character, keeping a short extension.
std::string shortenedFileName(std::string_view name, std::size_t bytes);

// The first of `name`, "stem (1).ext", "stem (2).ext", ... for which `free` holds.
std::string numberedFileName(const std::string& name,
                             const std::function<bool(const std::string&)>& free);

}  // namespace shell::core
