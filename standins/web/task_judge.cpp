#include "web/task_judge.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace web {

const char* const kFixHint =
    "content 写明任务目标、执行要求（步骤）和交付要求；acceptance "
    "单独写明什么算合格、什么会被拒绝、"
    "需要什么证明；amount 为 0 或正整数（单位：分）；currency 如 CNY；所有文字使用 UTF-8，"
    "不要乱码，也不要过短。";

namespace {

// Decodes UTF-8 (already checked by the JSON parser) into code points.
std::u32string codePoints(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

bool isBlank(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\u3000';
}

size_t trimmedLength(const std::u32string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return end - begin;
}

bool garbled(const std::string& utf8, const std::u32string& text) {
  if (utf8.find("\xEF\xBF\xBD") != std::string::npos) return true;  // U+FFFD
  if (utf8.find("锟斤拷") != std::string::npos) return true;
  if (utf8.find("???") != std::string::npos) return true;
  for (char32_t c : text) {
    if (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') return true;
    if (c >= 0x7F && c <= 0x9F) return true;
    if (c >= 0xE000 && c <= 0xF8FF) return true;
  }
  return false;
}

std::string lowerASCII(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool mentionsAny(const std::string& text, std::initializer_list<const char*> words) {
  const std::string lower = lowerASCII(text);
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return lower.find(w) != std::string::npos; });
}

struct TextRule {
  const char* field;
  size_t minimum;
  const char* label;
};

}  // namespace

std::vector<Issue> judgeTask(const standins::Json& body) {
  std::vector<Issue> issues;
  if (!body.is_object()) {
    issues.push_back({"", "not_an_object",
                      "任务必须是一个 JSON 对象，包含 title/content/acceptance/amount/currency。"});
    return issues;
  }

  const TextRule rules[] = {{"title", kMinTitle, "标题"},
                            {"content", kMinContent, "任务描述"},
                            {"acceptance", kMinAcceptance, "验收要求"}};
  for (const TextRule& rule : rules) {
    const auto it = body.find(rule.field);
    if (it == body.end() || !it->is_string()) {
      issues.push_back({rule.field, "missing", std::string("缺少") + rule.label + "（字符串）。"});
      continue;
    }
    const std::string& utf8 = it->get_ref<const std::string&>();
    const std::u32string text = codePoints(utf8);
    if (garbled(utf8, text)) {
      issues.push_back({rule.field, "garbled",
                        std::string(rule.label) + "含有乱码或控制字符，请用 UTF-8 重新编写。"});
    } else if (trimmedLength(text) < rule.minimum) {
      issues.push_back(
          {rule.field, "too_short",
           std::string(rule.label) + "过短，至少 " + std::to_string(rule.minimum) + " 个字。"});
    }
  }

  if (const auto it = body.find("content"); it != body.end() && it->is_string()) {
    const std::string& content = it->get_ref<const std::string&>();
    if (!mentionsAny(content, {"目标", "goal"}))
      issues.push_back({"content", "missing_goal", "任务描述缺少任务目标（如“任务目标：”）。"});
    if (!mentionsAny(content, {"执行", "步骤", "steps", "execution"}))
      issues.push_back(
          {"content", "missing_steps", "任务描述缺少执行要求或步骤（如“执行要求：”）。"});
    if (!mentionsAny(content, {"交付", "deliverable"}))
      issues.push_back(
          {"content", "missing_deliverables", "任务描述缺少交付物（如“交付要求：”）。"});
  }
  if (const auto it = body.find("acceptance"); it != body.end() && it->is_string()) {
    if (!mentionsAny(it->get_ref<const std::string&>(),
                     {"合格", "验收", "通过", "拒绝", "pass", "accept", "reject"}))
      issues.push_back({"acceptance", "missing_criteria",
                        "验收要求没有写明什么算合格、什么会被拒绝（如“合格：”“不合格：”）。"});
  }

  const auto amount = body.find("amount");
  if (amount == body.end()) {
    issues.push_back({"amount", "missing", "缺少金额 amount（整数，单位：分）。"});
  } else if (amount->is_number_unsigned()) {
    if (amount->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      issues.push_back({"amount", "too_large", "金额过大。"});
  } else if (amount->is_number_integer()) {
    if (amount->get<std::int64_t>() < 0)
      issues.push_back({"amount", "negative", "金额不能为负数。"});
  } else {
    issues.push_back({"amount", "not_integer", "金额 amount 必须是整数，单位：分。"});
  }

  const auto currency = body.find("currency");
  const bool currencyOK = currency != body.end() && currency->is_string() &&
                          currency->get_ref<const std::string&>().size() == 3 &&
                          std::all_of(currency->get_ref<const std::string&>().begin(),
                                      currency->get_ref<const std::string&>().end(),
                                      [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!currencyOK)
    issues.push_back({"currency", "invalid", "币种 currency 必须是三个大写字母，如 CNY。"});
  return issues;
}

standins::Json refusalBody(const std::vector<Issue>& issues) {
  standins::Json body;
  body["error"] = "task_validation_failed";
  body["issues"] = standins::Json::array();
  for (const Issue& issue : issues)
    body["issues"].push_back(
        {{"field", issue.field}, {"code", issue.code}, {"message", issue.message}});
  body["fix_hint"] = kFixHint;
  return body;
}

}  // namespace web
