// An address's parts as the Qt shell hands them to the core's site rule (shell/core/page/
// site.h, whose table is the core's test): the scheme and host in lower case, internationalised
// labels in Unicode however the address wrote them, an IPv6 address without brackets, the port
// only where the address names one; none for an address that is not valid.
#include "shell/qt/page/site.h"

#include <gtest/gtest.h>

namespace {

struct PartsCase {
  const char* address;
  shell::core::AddressParts parts;
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.address; }

class QtAddressParts : public testing::TestWithParam<PartsCase> {};

TEST_P(QtAddressParts, AreWhatTheCoreTakes) {
  const shell::core::AddressParts parts =
      shell::qt::addressParts(QUrl(QString::fromUtf8(GetParam().address)));
  EXPECT_EQ(parts.scheme, GetParam().parts.scheme);
  EXPECT_EQ(parts.host, GetParam().parts.host);
  EXPECT_EQ(parts.port, GetParam().parts.port);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QtAddressParts,
    testing::Values(PartsCase{"HTTPS://WWW.Morvex.CN:8443/x?y#z", {"https", "www.morvex.cn", 8443}},
                    PartsCase{"http://127.0.0.1:80/", {"http", "127.0.0.1", 80}},
                    PartsCase{"http://[::1]:8080/a", {"http", "::1", 8080}},
                    PartsCase{"https://www.xn--2osw19g.xn--fiqs8s/",
                              {"https", "www.墨芮.中国", -1}},
                    PartsCase{"https://WWW.墨芮.中国/", {"https", "www.墨芮.中国", -1}},
                    PartsCase{"morvex://app/index.html", {"morvex", "app", -1}},
                    PartsCase{"about:blank", {"about", "", -1}},
                    PartsCase{"file:///etc/hostname", {"file", "", -1}},
                    PartsCase{"http://exa mple.com/", {"", "", -1}}));

// The wrapper a window keeps: the core's site of the service on Qt's addresses.
TEST(QtServiceSite, IsTheCoresOnQtAddresses) {
  shell::qt::ServiceSite site(QUrl("http://127.0.0.1:8080"));
  site.add(QUrl("https://www.xn--2osw19g.xn--fiqs8s/"));
  EXPECT_TRUE(site.contains(QUrl("https://pay.墨芮.中国/confirm")));
  EXPECT_TRUE(site.contains(QUrl("http://127.0.0.1:8080/x")));
  EXPECT_FALSE(site.contains(QUrl("http://127.0.0.1:8081/")));
  site.reach(QUrl("https://login.elsewhere.cn/"));
  EXPECT_TRUE(site.contains(QUrl("https://elsewhere.cn/")));
  site.reach(QUrl());
  EXPECT_FALSE(site.contains(QUrl("https://elsewhere.cn/")));
}

}  // namespace
