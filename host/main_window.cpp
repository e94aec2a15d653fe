#include "host/main_window.h"

namespace host {

shell::WindowSettings mainWindowSettings(const std::string& serverURL) {
  shell::WindowSettings w;
  w.title = "墨芮帮办";
  // The web service itself, opened directly. The shell page (asset_handler.h) still ships: an
  // address without a scheme is taken in the in-app origin, whose page frames the service.
  w.url = serverURL;
  w.width = 1180;
  w.height = 760;
  w.centre = true;
  w.background = {243, 245, 247, 255};
  w.devTools = true;
  return w;
}

std::shared_ptr<shell::Window> describeMainWindowAndTray(shell::Application& app,
                                                         WindowService& service,
                                                         const std::string& serverURL) {
  std::shared_ptr<shell::Window> window = app.describeWindow(mainWindowSettings(serverURL));
  // The tray shows and hides the main window with the service's Show and Hide.
  auto showWindow = [window, &service] { service.Show({window}); };
  auto hideWindow = [window, &service] { service.Hide({window}); };
  shell::TraySettings tray;
  tray.tooltip = "墨芮帮办";
  tray.onClick = showWindow;
  tray.menu = {
      {"打开墨芮帮办", showWindow},
      {"隐藏窗口", hideWindow},
      shell::MenuEntry::separator(),
      {"退出", [&service] { service.Close(); }},
  };
  app.describeTray(tray);
  return window;
}

}  // namespace host
