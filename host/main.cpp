// morvex: the desktop host. Start-up runs once, on the main thread, one step after the other.
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "host/agent_launcher.h"
#include "host/asset_handler.h"
#include "host/main_window.h"
#include "host/server_address.h"
#include "host/single_instance.h"
#include "host/skill_installer.h"
#include "host/window_service.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

// One line on standard error: the local date and time, a space, the error.
void logError(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", local);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string serverURL =
      host::resolveServerAddress(platform::environmentVariable("MORVEX_SERVER_URL"));

  (void)host::installSkills(serverURL);

  // One host per web profile: a start that finds one running asks it to bring its window
  // forward and ends, before it probes or starts an agent.
  host::StartRole role = host::StartRole{host::StartRole::Kind::Alone, std::nullopt, {}};
  if (auto profile = shell::profileFolder())
    role = host::settleStart(host::profileRendezvous(*profile), host::activationOfThisStart());
  if (role.kind == host::StartRole::Kind::HandedOver) return 0;
  if (role.kind == host::StartRole::Kind::Stuck) {
    logError(role.why);
    return 1;
  }
  if (role.kind == host::StartRole::Kind::Alone && !role.why.empty())
    std::fprintf(stderr, "morvex: cannot meet the other starts (%s); this one runs on its own\n",
                 role.why.c_str());
  host::OtherStarts otherStarts(std::move(role.rendezvous));

  // The agent that the launcher starts is the window service's: started again through the
  // launcher whenever it ends by itself, ended by Close.
  host::WindowService service(host::startLocalAgent(serverURL).process,
                              host::restartsThroughLauncher(serverURL, logError));

  shell::AppSettings settings;
  settings.name = "morvex";
  settings.description = "墨芮帮办";
  settings.notificationClickLabel = "打开墨芮帮办";
  settings.qualifier = "morvex";
  settings.services = {service.published()};
  settings.assetHandler = host::assetHandler(serverURL);
  settings.quitOnLastWindowClosed = true;
  settings.startFailed = logError;
  auto app = shell::createApplication(settings, argc, argv);
  if (!app) {
    logError(app.error());
    return 1;
  }

  service.attach(**app);

  auto window = host::describeMainWindowAndTray(**app, service, serverURL);
  // From here on another start's request reaches the main window.
  auto attached = otherStarts.attach(**app, window);

  // Interrupt, terminate and the console's close quit the application the ordinary way (not
  // through Close), so the web profile is written out and the agent keeps running.
  (void)platform::onTerminationRequest([] { shell::quitRunningApplication(); });

  if (auto ran = (*app)->run(); !ran) {
    logError(ran.error());
    return 1;
  }
  return 0;
}
