// The host's two visible surfaces: the main window on the web service and the tray icon.
#pragma once

#include <memory>
#include <string>

#include "host/window_service.h"
#include "shell/shell.h"

namespace host {

shell::WindowSettings mainWindowSettings(const std::string& serverURL);

// Describes the main window and the tray icon with its menu to the shell; gives the main window.
std::shared_ptr<shell::Window> describeMainWindowAndTray(shell::Application& app,
                                                         WindowService& service,
                                                         const std::string& serverURL);

}  // namespace host
