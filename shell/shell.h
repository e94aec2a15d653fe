// The window shell as the host sees it: an application with a run loop on the main thread,
// web-view windows, a tray icon with a menu, services whose operations pages may call, and an
// in-app origin answered by a host handler. No toolkit type appears here; qt/ and webview2/
// implement it, on the engine-neutral core/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace shell {

// The desktop's tokens that a start of the program was given, with which another start asks for
// the window to come forward: Wayland's xdg-activation token (XDG_ACTIVATION_TOKEN) and X11's
// startup id (DESKTOP_STARTUP_ID, whose "_TIME" says when the person asked); empty where the
// desktop gave none.
struct Activation {
  std::string token;
  std::string startupId;
};

// What a bring-forward for another start came to.
enum class Presented {
  Shown,  // the window was brought forward
  Kept,   // the window is not made yet: it comes forward once it is, unless hidden meanwhile
  Ending  // the application is shutting down (or done): nothing was brought forward
};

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
  // Brings the window forward for another start of the program: shown if hidden, out of
  // minimised (into the state it had before), raised and activated, with the desktop's token of
  // that start where the desktop wants one (Wayland, X11's focus-stealing prevention), and on
  // Windows with the foreground right that start handed over.
  virtual void bringForward(const Activation& activation) {
    (void)activation;
    show();
  }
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
  // Another start's request: clears `window`'s hidden mark and brings it forward
  // (Window::bringForward) on the UI thread, waiting for it; a window that is not made yet (the
  // application still starting) keeps the request and comes forward once it is made, unless it
  // is hidden meanwhile. From any thread but the UI thread.
  virtual Presented present(const std::shared_ptr<Window>& window,
                            const Activation& activation) = 0;
};

// The folder of the web view's profile (its cookies and storage, kept between runs), named
// after the program file: on Linux in the roaming application-data folder ($XDG_CONFIG_HOME or
// ~/.config), on Windows in the local one (the runtime's default, beside the program, is not
// writable under Program Files). One host runs for each. Before the application exists too.
platform::Result<std::filesystem::path> profileFolder();

// Quits the application that exists, as its quit() does; nothing before it exists or once it
// is gone. Safe from any thread at any time, also while the process ends (a termination
// request's thread, for instance).
void quitRunningApplication();

// Creates the application; call once, on the main thread, before anything else of the shell.
platform::Result<std::unique_ptr<Application>> createApplication(const AppSettings& settings,
                                                                 int& argc, char** argv);

}  // namespace shell
