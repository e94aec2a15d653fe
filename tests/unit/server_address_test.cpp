#include "host/server_address.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* name;
  std::optional<std::string> env;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ServerAddress : public testing::TestWithParam<Case> {};

TEST_P(ServerAddress, Resolves) {
  EXPECT_EQ(host::resolveServerAddress(GetParam().env), GetParam().expected);
}

// The public site, written out: the table pins the whole default address (scheme "https",
// host name only, no trailing slash), not just the constant's name.
const std::string kDefault = "https://www.morvex.cn";

INSTANTIATE_TEST_SUITE_P(
    Table, ServerAddress,
    testing::Values(Case{"unset", std::nullopt, kDefault}, Case{"empty", "", kDefault},
                    Case{"slashes_only", "///", kDefault},
                    Case{"plain", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                    Case{"one_slash", "http://a.example/", "http://a.example"},
                    Case{"many_slashes", "http://a.example////", "http://a.example"},
                    Case{"path_kept", "https://a.example/x/y//", "https://a.example/x/y"},
                    Case{"slash_then_space", "http://a.example/ ", "http://a.example/ "},
                    Case{"leading_space_kept", " http://a.example", " http://a.example"},
                    Case{"no_scheme", "shell", "shell"},
                    Case{"inner_slashes_kept", "http://a.example//b/", "http://a.example//b"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
