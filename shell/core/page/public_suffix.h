// The public suffix list (publicsuffix.org): the suffixes under which anyone may register a
// name (com, com.cn, github.io), read from the list's own text. The build embeds Debian's copy
// (the package publicsuffix), so that every shell and every system reads the same rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace shell::core {

class PublicSuffixList {
 public:
  // Reads the rules of the list's text (one a line; "//" comments, "*." wildcards and "!"
  // exceptions), both its ICANN and its private sections.
  explicit PublicSuffixList(std::string_view text);

  // The list built into the program.
  static const PublicSuffixList& builtIn();

  // The registrable domain of `host` (lower case, internationalised labels in Unicode as the
  // list writes them, no brackets or port): its public suffix and one label more, "morvex.cn"
  // for "www.morvex.cn". nullopt for a host that is a public suffix itself ("com.cn",
  // "localhost") or has empty labels. A trailing dot stays on the domain ("morvex.cn.").
  std::optional<std::string> registrableDomain(std::string_view host) const;

 private:
  std::unordered_set<std::string> rules_;       // "com.cn"
  std::unordered_set<std::string> wildcards_;   // "ck" for "*.ck"
  std::unordered_set<std::string> exceptions_;  // "www.ck" for "!www.ck"
};

}  // namespace shell::core
