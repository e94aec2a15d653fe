// Which permissions a page gets: the notifications of the web service's own site, nothing else.
#include "shell/core/page/permissions.h"

#include <gtest/gtest.h>

namespace {

TEST(Permissions, NotificationsOfTheServiceOnly) {
  const shell::core::ServiceSite site({"https", "www.morvex.cn", -1});
  using shell::core::PagePermission;
  EXPECT_TRUE(shell::core::permissionGranted(PagePermission::Notifications,
                                             {"https", "pay.morvex.cn", -1}, site));
  EXPECT_FALSE(shell::core::permissionGranted(PagePermission::Notifications,
                                              {"https", "morvex.com", -1}, site));
  EXPECT_FALSE(shell::core::permissionGranted(PagePermission::Notifications,
                                              {"http", "morvex.cn", -1}, site));
  EXPECT_FALSE(
      shell::core::permissionGranted(PagePermission::Other, {"https", "www.morvex.cn", -1}, site));
}

}  // namespace
