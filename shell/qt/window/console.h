// What the shell writes to the console (standard error). The host is a console program whose
// only line of its own is a failed run's; Qt WebEngine and Chromium would fill the console with
// reports that nobody at the desktop needs, so they are kept quiet unless asked for.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>
#include <string>

namespace shell::qt {

// Turns off Qt WebEngine's start-up report, pages' console messages and Chromium's own log
// below its fatal level. Rules the person gives in QT_LOGGING_RULES (or QT_LOGGING_CONF) and
// logging switches in QTWEBENGINE_CHROMIUM_FLAGS take precedence. Before the QApplication.
void quietEngineLogging();

// Creates the QApplication. Qt ends the process with an abort when the window system cannot
// start (no display, no usable platform plugin); instead, Qt's diagnostics are let through,
// `failed` is told the cause as one line of text, and the process ends with status 1.
std::unique_ptr<QApplication> startApplication(
    int& argc, char** argv, const std::function<void(const std::string&)>& failed);

// On request, through the logging category "morvex.shell.menus" at debug level, writes every
// menu that opens, one line each: its entries in order as "<text> @<x>,<y>,<width>,<height>"
// in screen coordinates, a separator as "-", joined by " | ". After the QApplication.
void traceMenusOnRequest();

}  // namespace shell::qt
