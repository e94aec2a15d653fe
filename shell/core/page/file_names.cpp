#include "shell/core/page/file_names.h"

#include <cstdint>
#include <vector>

namespace shell::core {

namespace {

// The characters of UTF-8 text, each as its byte range and its code point (an invalid byte
// is a character of its own, U+FFFD).
struct Character {
  std::size_t at = 0;
  std::size_t size = 0;
  char32_t code = 0;
};

std::vector<Character> characters(std::string_view text) {
  std::vector<Character> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t size = lead < 0x80       ? 1
                       : lead >> 5 == 6  ? 2
                       : lead >> 4 == 14 ? 3
                       : lead >> 3 == 30 ? 4
                                         : 0;
    char32_t code = size == 1   ? lead
                    : size == 2 ? lead & 0x1f
                    : size == 3 ? lead & 0x0f
                                : lead & 0x07;
    bool valid = size > 0 && at + size <= text.size();
    for (std::size_t i = 1; valid && i < size; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = next >> 6 == 2;
      code = (code << 6) | (next & 0x3f);
    }
    if (!valid) {
      size = 1;
      code = 0xfffd;
    }
    out.push_back({at, size, code});
    at += size;
  }
  return out;
}

// White space as Unicode has it (what Qt's QChar::isSpace takes).
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The controls of Unicode's bidirectional algorithm: embeddings, overrides, isolates and
// marks. In a name they make a file manager show another name than the file has
// ("report<U+202E>fdp.exe" reads "reportexe.pdf").
bool isBidiControl(char32_t c) {
  return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f;
}

// `text` without its bidirectional controls.
std::string withoutBidiControls(std::string_view text) {
  std::string out;
  for (const Character& c : characters(text))
    if (!isBidiControl(c.code)) out.append(text.substr(c.at, c.size));
  return out;
}

bool forbiddenOnWindows(unsigned char c) {
  return c < 0x20 || c == 0x7f ||
         std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// Without the characters at either end that `edge` takes.
template <typename Edge>
std::string_view trimmed(std::string_view text, Edge edge) {
  const std::vector<Character> all = characters(text);
  std::size_t first = 0;
  std::size_t last = all.size();
  while (first < last && edge(all[first].code)) ++first;
  while (last > first && edge(all[last - 1].code)) --last;
  if (first == last) return {};
  return text.substr(all[first].at, all[last - 1].at + all[last - 1].size - all[first].at);
}

std::string_view trimmedEnds(std::string_view name) {
  return trimmed(name, [](char32_t c) { return c == '.' || isSpace(c); });
}

// Device names that Windows keeps for itself, also with an extension ("nul.txt").
bool reservedOnWindows(std::string_view name) {
  std::string stem(trimmed(name.substr(0, name.find('.')), isSpace));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view port = std::string_view(stem).substr(3);
  // A digit, or a superscript one, two or three (U+00B9, U+00B2, U+00B3), which Windows takes
  // for the same ports.
  return (port.size() == 1 && port[0] >= '0' && port[0] <= '9') || port == "\xc2\xb9" ||
         port == "\xc2\xb2" || port == "\xc2\xb3";
}

// The length in UTF-16 code units, as the other systems' names count it.
std::size_t utf16Length(std::string_view text) {
  std::size_t length = 0;
  for (const Character& c : characters(text)) length += c.code > 0xffff ? 2 : 1;
  return length;
}

}  // namespace

std::string shortenedFileName(std::string_view name, std::size_t bytes) {
  if (name.size() <= bytes) return std::string(name);
  const std::size_t dot = name.rfind('.');
  std::string_view extension;
  if (dot != std::string_view::npos && dot > 0 && utf16Length(name.substr(dot)) <= 16)
    extension = name.substr(dot);
  std::string_view stem = name.substr(0, name.size() - extension.size());
  const std::size_t room = bytes > extension.size() ? bytes - extension.size() : 0;
  if (stem.size() > room) {
    // Whole characters only.
    std::size_t end = 0;
    for (const Character& c : characters(stem)) {
      if (c.at + c.size > room) break;
      end = c.at + c.size;
    }
    stem = stem.substr(0, end);
  }
  return std::string(trimmedEnds(stem)) + std::string(extension);
}

std::string safeFileName(std::string_view suggested) {
  std::string name = withoutBidiControls(suggested);
  for (char& c : name)
    if (c == '\\') c = '/';
  // The last part that is not empty.
  std::string_view last = name;
  while (!last.empty() && last.back() == '/') last.remove_suffix(1);
  if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos)
    last.remove_prefix(slash + 1);
  std::string safe(last);
  for (char& c : safe)
    if (forbiddenOnWindows(static_cast<unsigned char>(c))) c = '_';
  safe = shortenedFileName(trimmedEnds(safe), kMaxFileNameBytes);
  if (safe.empty()) return kFallbackFileName;
  if (reservedOnWindows(safe)) safe.insert(safe.begin(), '_');
  return safe;
}

std::string numberedFileName(const std::string& name,
                             const std::function<bool(const std::string&)>& free) {
  if (free(name)) return name;
  const std::size_t dot = name.rfind('.');
  const bool split = dot != std::string::npos && dot > 0;
  const std::string stem = split ? name.substr(0, dot) : name;
  const std::string extension = split ? name.substr(dot) : std::string();
  for (int n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (free(candidate)) return candidate;
  }
}

}  // namespace shell::core
