#include "shell/core/page/public_suffix.h"

#include <vector>

namespace assets {
extern const std::string_view publicSuffixList;
}

namespace shell::core {

PublicSuffixList::PublicSuffixList(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A rule is the line's first word; the rest of the line is ignored.
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) continue;
    line = line.substr(start);
    line = line.substr(0, line.find_first_of(" \t\r"));
    if (line.substr(0, 2) == "//") continue;
    if (line.substr(0, 2) == "*.")
      wildcards_.emplace(line.substr(2));
    else if (line.front() == '!')
      exceptions_.emplace(line.substr(1));
    else
      rules_.emplace(line);
  }
}

const PublicSuffixList& PublicSuffixList::builtIn() {
  static const PublicSuffixList list(assets::publicSuffixList);
  return list;
}

std::optional<std::string> PublicSuffixList::registrableDomain(std::string_view host) const {
  std::string name(host);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const bool rooted = !name.empty() && name.back() == '.';
  if (rooted) name.pop_back();
  if (name.empty()) return std::nullopt;
  // Where each label starts; the suffix from label i is name.substr(starts[i]).
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '.') {
      if (i + 1 == name.size() || i == starts.back()) return std::nullopt;
      starts.push_back(i + 1);
    }
  if (name.back() == '.' || name.front() == '.') return std::nullopt;
  const size_t labels = starts.size();
  const auto suffix = [&](size_t i) { return std::string_view(name).substr(starts[i]); };

  // The labels of the public suffix: an exception's rule less its first label; else the
  // longest matching rule; else the one label of the default rule "*".
  size_t publicLabels = 1;
  bool found = false;
  for (size_t i = 0; i < labels && !found; ++i)
    if (exceptions_.count(std::string(suffix(i)))) {
      publicLabels = labels - i - 1;
      found = true;
    }
  for (size_t i = 0; i < labels && !found; ++i) {
    const bool rule = rules_.count(std::string(suffix(i))) != 0;
    const bool wildcard = i + 1 < labels && wildcards_.count(std::string(suffix(i + 1))) != 0;
    if (rule || wildcard) {
      publicLabels = labels - i;
      found = true;
    }
  }
  if (publicLabels >= labels) return std::nullopt;
  std::string domain(suffix(labels - publicLabels - 1));
  if (rooted) domain += '.';
  return domain;
}

}  // namespace shell::core
