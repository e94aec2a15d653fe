// The window shell as the host sees it: an application with a run loop on the main thread,
// web-view windows, a tray icon with a menu, services whose operations pages may call, and an
// in-app origin answered by a host handler. No toolkit type appears here; qt/ and webview2/
// implement it, on the engine-neutral core/.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace shell {

// A window of the shell. Every member must be called on the UI thread (see
// Application::dispatch). A Window outlives its toolkit window: once that is destroyed,
// exists() is false and the other members do nothing.
class Window {
 public:
  virtual ~Window() = default;
  virtual bool exists() const = 0;
  virtual bool isMinimised() const = 0;
  virtual bool isMaximised() const = 0;
  virtual void minimise() = 0;
  virtual void maximise() = 0;
  virtual void restore() = 0;
  virtual void focusView() = 0;
  // Shows and activates the window in its current size, position and state.
  virtual void show() = 0;
  // Hides the window and its taskbar button; the page keeps running.
  virtual void hide() = 0;
  // The hidden mark: set before hiding, cleared before showing. A window whose mark is set
  // when its first page load ends stays hidden. Safe from any thread.
  virtual void setHiddenMark(bool hidden) = 0;
};

// What a page call carries: the window whose page made the call, if the shell knows it.
struct CallContext {
  std::shared_ptr<Window> window;
};

// A service published to pages: its operations are called by "<qualifier>.<type>.<operation>".
struct Service {
  std::string typeName;
  std::map<std::string, std::function<void(const CallContext&)>> operations;
};

// A request of the in-app origin and the handler's answer.
struct AssetRequest {
  std::string method;
  std::string path;  // path with query
};
struct AssetResponse {
  std::string contentType;
  std::string body;
};
using AssetHandler = std::function<AssetResponse(const AssetRequest&)>;

struct AppSettings {
  // The application's name; also the name of its desktop entry (without ".desktop") and of
  // its icon in the icon theme.
  std::string name;
  std::string description;  // the application's name as the person knows it
  // What a click on one of its notifications does, as the desktop may label it.
  std::string notificationClickLabel;
  std::string qualifier;  // first part of the qualified names of page calls
  std::vector<Service> services;
  AssetHandler assetHandler;
  bool quitOnLastWindowClosed = true;
  // Told the cause, as one line of text, where the window system cannot start at all (no
  // display, no usable platform plugin) inside the toolkit, which would abort the process
  // rather than return: inside createApplication, on the main thread; the process then ends
  // with status 1. Every other failure to start is createApplication's error.
  std::function<void(const std::string&)> startFailed;
};

struct Colour {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct WindowSettings {
  std::string title;
  std::string url;  // start page; an address without a scheme is taken in the in-app origin
  int width = 800;  // outer size, device-independent pixels
  int height = 600;
  bool centre = true;
  Colour background;
  bool devTools = true;
};

struct MenuEntry {
  std::string label;  // empty for a separator
  std::function<void()> action;
  static MenuEntry separator() { return {}; }
};

struct TraySettings {
  std::string tooltip;
  std::vector<MenuEntry> menu;    // each action runs on a task of its own
  std::function<void()> onClick;  // left button released; runs on the UI thread
};

class Application {
 public:
  virtual ~Application() = default;
  // Describes a window; the shell creates it, invisible, when the run loop starts, and shows
  // it when its first page load ends unless its hidden mark is set.
  virtual std::shared_ptr<Window> describeWindow(const WindowSettings& settings) = 0;
  virtual void describeTray(const TraySettings& settings) = 0;
  // Runs the loop on the calling (main) thread until quit; an error if it cannot run.
  virtual platform::Status run() = 0;
  // Quits: shuts the shell down once (windows closed, tray removed) and ends the loop. From
  // any thread; waits until done. Before run() it does nothing.
  virtual void quit() = 0;
  // Runs `work` on the UI thread and waits for it; at once when already there. Does nothing
  // once the application has shut down.
  virtual void dispatch(const std::function<void()>& work) = 0;
};

// Quits the application that exists, as its quit() does; nothing before it exists or once it
// is gone. Safe from any thread at any time, also while the process ends (a termination
// request's thread, for instance).
void quitRunningApplication();

// Creates the application; call once, on the main thread, before anything else of the shell.
platform::Result<std::unique_ptr<Application>> createApplication(const AppSettings& settings,
                                                                 int& argc, char** argv);

}  // namespace shell
