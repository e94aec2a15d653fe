// What the WebView2 shell's page recovery tells the core, without a web view: the addresses
// it compares (read by the system's CreateUri), and which navigation failures mean that nobody
// answered.
#include "shell/webview2/page/recovery.h"

#include <gtest/gtest.h>

namespace {

using namespace shell::webview2;

struct AddressCase {
  const char* given;
  const char* expected;
};

class Normalised : public testing::TestWithParam<AddressCase> {};

TEST_P(Normalised, OneAddressHoweverWritten) {
  EXPECT_EQ(normalisedAddress(GetParam().given), GetParam().expected) << GetParam().given;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, Normalised,
    testing::Values(AddressCase{"HTTP://Host.Example:80", "http://host.example/"},
                    AddressCase{"https://morvex.cn:443/a?b=1#part", "https://morvex.cn/a?b=1"},
                    AddressCase{"http://127.0.0.1:9", "http://127.0.0.1:9/"},
                    AddressCase{"http://127.0.0.1:9/apply#top", "http://127.0.0.1:9/apply"},
                    // Another scheme's port is its own.
                    AddressCase{"https://morvex.cn:80/", "https://morvex.cn:80/"},
                    AddressCase{"morvex://app/index.html#x", "morvex://app/index.html"},
                    // What the system does not read stays as it is.
                    AddressCase{"", ""}, AddressCase{"not an address", "not an address"}));

TEST(NetworkFailure, OnlyWhereNobodyAnswered) {
  for (auto status :
       {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT,
        COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
        COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED,
        COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
        COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED})
    EXPECT_TRUE(isNetworkFailure(status)) << status;
  // An answer that was an error, a navigation called off, a certificate: not tried again.
  for (auto status :
       {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED,
        COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE,
        COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
        COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED,
        COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED})
    EXPECT_FALSE(isNetworkFailure(status)) << status;
}

}  // namespace
