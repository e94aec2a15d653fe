// What the WebView2 shell's page recovery tells the core, without a web view: the addresses
// it compares (read by the system's CreateUri), which navigation failures mean that nobody
// answered, and which process's end is the page's.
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

// Which ends of a navigation the core may try again: only where nobody answered (the service
// down), not an HTTP error, a certificate, a navigation called off.
TEST(LoadOutcome, OnlyTheServiceDownIsTriedAgain) {
  using Kind = shell::core::LoadOutcome::Kind;
  const struct {
    const char* name;
    bool success;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    int httpStatus;
    Kind kind;
    bool nobodyAnswered;
  } cases[] = {
      {"loaded", true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200, Kind::Succeeded, false},
      {"refused", false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, Kind::Failed, true},
      {"unresolved", false, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, 0, Kind::Failed,
       true},
      {"timed_out", false, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 0, Kind::Failed, true},
      {"http_error", false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 503, Kind::Failed, false},
      {"certificate", false, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, 0, Kind::Failed,
       false},
      {"called_off", false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0, Kind::Failed,
       false},
  };
  for (const auto& c : cases) {
    const shell::core::LoadOutcome outcome = loadOutcome(c.success, c.status, c.httpStatus);
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.nobodyAnswered, c.nobodyAnswered) << c.name;
    EXPECT_EQ(outcome.httpStatus, c.success ? 0 : c.httpStatus) << c.name;
  }
}

// Which process's end brings the page back: only its own renderer's; a lost browser is one of
// its own.
TEST(ProcessEnd, OnlyThePagesRendererIsThePages) {
  const auto named = [](ProcessEnd end) {
    switch (end) {
      case ProcessEnd::None:
        return "nothing";
      case ProcessEnd::PageRenderer:
        return "the page's renderer";
      case ProcessEnd::Browser:
        return "the browser";
    }
    return "?";
  };
  const struct {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    ProcessEnd end;
  } cases[] = {
      {"renderer_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       ProcessEnd::PageRenderer},
      {"browser_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       ProcessEnd::Browser},
      {"renderer_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
       ProcessEnd::None},
      {"frame_renderer_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
       ProcessEnd::None},
      {"utility_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, ProcessEnd::None},
      {"sandbox_helper_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
       ProcessEnd::None},
      {"gpu_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, ProcessEnd::None},
      {"plugin_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED,
       ProcessEnd::None},
      {"unknown_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, ProcessEnd::None},
  };
  for (const auto& c : cases) {
    const ProcessEnd end = processEnd(c.kind);
    EXPECT_EQ(end, c.end) << c.name << " is taken as " << named(end) << ", not " << named(c.end);
  }
}

}  // namespace
