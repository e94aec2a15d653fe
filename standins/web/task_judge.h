// Judging of a task before it is published. A task passes when:
// - "title", "content" and "acceptance" are strings that are not garbled (no U+FFFD, no
//   "锟斤拷", no run of three question marks, no control characters other than tab and line
//   ends, no private-use characters) and not too short (at least kMinTitle, kMinContent and
//   kMinAcceptance characters, blanks at both ends not counted);
// - "content" names a goal ("目标" or "goal"), execution steps ("执行", "步骤", "steps" or
//   "execution") and deliverables ("交付" or "deliverable");
// - "acceptance" states what passes or fails ("合格", "验收", "通过", "拒绝", "pass",
//   "accept" or "reject");
// - "amount" is a whole number of fen, 0 or more;
// - "currency" is three upper-case letters, such as "CNY".
// ASCII keywords are matched without regard to case.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace web {

inline constexpr size_t kMinTitle = 4;
inline constexpr size_t kMinContent = 20;
inline constexpr size_t kMinAcceptance = 10;

struct Issue {
  std::string field;
  std::string code;
  std::string message;
};

std::vector<Issue> judgeTask(const standins::Json& body);

// The "fix_hint" that goes with every refusal.
extern const char* const kFixHint;

// The refusal's JSON body: {"error": "task_validation_failed", "issues": [...], "fix_hint": ...}.
standins::Json refusalBody(const std::vector<Issue>& issues);

}  // namespace web
