// The public suffix list as the site rule reads it: the built-in list's rules of each kind, and
// a list of the reader's own.
#include "shell/core/page/public_suffix.h"

#include <gtest/gtest.h>

namespace {

TEST(PublicSuffixList, RegistrableDomains) {
  const auto& list = shell::core::PublicSuffixList::builtIn();
  struct Case {
    const char* host;
    const char* domain;  // empty: none
  } cases[] = {
      {"www.morvex.cn", "morvex.cn"},
      {"a.b.morvex.com.cn", "morvex.com.cn"},
      {"com.cn", ""},
      {"cn", ""},
      {"a.b.github.io", "b.github.io"},  // the list's private section
      {"github.io", ""},
      {"WWW.Morvex.CN", "morvex.cn"},
      {"morvex.cn.", "morvex.cn."},
      {"www.墨芮.中国", "墨芮.中国"},  // the list writes internationalised names in Unicode
      {"a.b.c.kawasaki.jp", "b.c.kawasaki.jp"},  // *.kawasaki.jp
      {"city.kawasaki.jp", "city.kawasaki.jp"},  // !city.kawasaki.jp
      {"www.city.kawasaki.jp", "city.kawasaki.jp"},
      {"site.localhost", "site.localhost"},  // not listed: the default rule "*"
      {"localhost", ""},
      {"a..cn", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(list.registrableDomain(c.host).value_or(""), c.domain) << c.host;

  const shell::core::PublicSuffixList own(
      "// comment\n\nexample\n*.wild.example\n!keep.wild.example  trailing words\r\n");
  EXPECT_EQ(own.registrableDomain("a.b.example").value_or(""), "b.example");
  EXPECT_EQ(own.registrableDomain("a.b.wild.example").value_or(""), "a.b.wild.example");
  EXPECT_EQ(own.registrableDomain("b.wild.example").value_or(""), "");
  EXPECT_EQ(own.registrableDomain("x.keep.wild.example").value_or(""), "keep.wild.example");
  EXPECT_EQ(own.registrableDomain("comment").value_or(""), "");
}

}  // namespace
