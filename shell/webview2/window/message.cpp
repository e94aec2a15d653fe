#include "shell/webview2/window/message.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <variant>

namespace shell::webview2 {

namespace {

// A reader of the one flat object the bridge exchanges: members whose values are strings,
// numbers, true, false or null. Nested values make the message unreadable.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  using Value = std::variant<std::monostate, std::string, double, bool>;

  std::optional<std::map<std::string, Value>> object() {
    std::map<std::string, Value> members;
    skipSpace();
    if (!take('{')) return std::nullopt;
    skipSpace();
    if (!take('}')) {
      for (;;) {
        skipSpace();
        auto name = string();
        if (!name) return std::nullopt;
        skipSpace();
        if (!take(':')) return std::nullopt;
        skipSpace();
        auto value = this->value();
        if (!value) return std::nullopt;
        members[*name] = std::move(*value);
        skipSpace();
        if (take(',')) continue;
        if (take('}')) break;
        return std::nullopt;
      }
    }
    skipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

 private:
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool takeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  std::optional<Value> value() {
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      return Value(std::move(*s));
    }
    if (takeWord("true")) return Value(true);
    if (takeWord("false")) return Value(false);
    if (takeWord("null")) return Value(std::monostate());
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return std::nullopt;
  }

  std::optional<Value> number() {
    const size_t start = at_;
    if (take('-')) {
    }
    const size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    if (at_ == digits) return std::nullopt;
    if (take('.')) {
      const size_t fraction = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == fraction) return std::nullopt;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (!take('+')) take('-');
      const size_t exponent = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == exponent) return std::nullopt;
    }
    const std::string literal(text_.substr(start, at_ - start));
    double number = 0;
    if (std::sscanf(literal.c_str(), "%lf", &number) != 1) return std::nullopt;
    return Value(number);
  }

  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  std::optional<unsigned> hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return code;
  }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto code = hex4();
          if (!code) return std::nullopt;
          if (*code >= 0xd800 && *code < 0xdc00) {
            if (!takeWord("\\u")) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xdc00 || *low >= 0xe000) return std::nullopt;
            *code = 0x10000 + ((*code - 0xd800) << 10) + (*low - 0xdc00);
          } else if (*code >= 0xdc00 && *code < 0xe000) {
            return std::nullopt;
          }
          appendUtf8(out, *code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<BridgeMessage> parseBridgeMessage(std::string_view json) {
  auto members = Reader(json).object();
  if (!members) return std::nullopt;
  BridgeMessage message;
  if (auto move = members->find("move"); move != members->end()) {
    const bool* yes = std::get_if<bool>(&move->second);
    if (!yes || !*yes) return std::nullopt;
    message.move = true;
    return message;
  }
  auto id = members->find("id");
  auto call = members->find("call");
  if (id == members->end() || call == members->end()) return std::nullopt;
  const double* number = std::get_if<double>(&id->second);
  const std::string* name = std::get_if<std::string>(&call->second);
  // Integers as JavaScript counts them exactly.
  if (!number || !name || name->empty() || std::floor(*number) != *number ||
      std::fabs(*number) > 9007199254740991.0)
    return std::nullopt;
  message.id = static_cast<std::int64_t>(*number);
  message.call = *name;
  return message;
}

std::string answerJson(std::int64_t id, std::string_view error) {
  std::string out = "{\"id\":" + std::to_string(id);
  if (!error.empty()) {
    out += ",\"error\":\"";
    for (const char c : error) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (u < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
      } else {
        out += c;
      }
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace shell::webview2
