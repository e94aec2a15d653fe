// The window system chosen before the application exists, in a Wayland session with an X
// server at hand, against a stand-in compositor (libwayland-server, on a thread of the test)
// whose registry offers what each test asks: X11 where it offers neither of the two globals
// through which a compositor draws title bars, native Wayland (Qt's own choice) where it offers
// either one; a connection handed over in WAYLAND_SOCKET is left untouched for Qt; where no
// compositor answers, Qt's choice stands too. Each time the host says why, on request.
#include "shell/qt/desktop/window_system.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server-core.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A registry entry by its interface's name alone: nobody binds it here.
struct Global {
  explicit Global(const char* name) : interface { name, 1, 0, nullptr, 0, nullptr } {
  }
  wl_interface interface;
};

void bindNothing(wl_client*, void*, uint32_t, uint32_t) {}

// A compositor whose registry holds an output and the named globals, on a socket in its own
// runtime folder, until it goes. Counts the globals it showed to clients reading its registry.
class StandInCompositor {
 public:
  explicit StandInCompositor(const std::vector<const char*>& offered)
      : runtime_(fs::temp_directory_path() /
                 ("morvex-wl-" + std::to_string(::getpid()) + "-" + std::to_string(++made_))) {
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    display_ = wl_display_create();
    globals_.emplace_back("wl_output");
    for (const char* name : offered) globals_.emplace_back(name);
    for (Global& global : globals_)
      wl_global_create(display_, &global.interface, 1, nullptr, bindNothing);
    wl_display_set_global_filter(display_, &StandInCompositor::shown, this);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_.string()));
    ok_ = wl_display_add_socket(display_, "wayland-stand-in") == 0;
  }
  ~StandInCompositor() {
    if (serving_.joinable()) {
      // Wakes the loop, which then finds that it is to stop.
      running_ = false;
      wl_display_terminate(display_);
      serving_.join();
    }
    wl_display_destroy(display_);
    std::error_code ec;
    fs::remove_all(runtime_, ec);
  }

  bool ok() const { return ok_; }
  // A client of the compositor over a socket pair: the other end, as a program that starts
  // another hands a connection over.
  int handedOverConnection() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    wl_client_create(display_, ends[0]);
    return ends[1];
  }
  // Serves from now on, on a thread of its own.
  void serve() {
    // Not wl_display_run, which would start running again if told to stop before it began.
    running_ = true;
    serving_ = std::thread([this] {
      wl_event_loop* loop = wl_display_get_event_loop(display_);
      while (running_) {
        wl_display_flush_clients(display_);
        wl_event_loop_dispatch(loop, -1);
      }
    });
  }
  int globalsShown() const { return shown_; }

 private:
  static bool shown(const wl_client*, const wl_global*, void* self) {
    ++static_cast<StandInCompositor*>(self)->shown_;
    return true;
  }

  static inline int made_ = 0;
  fs::path runtime_;
  wl_display* display_ = nullptr;
  std::vector<Global> globals_;
  std::atomic<int> shown_{0};
  std::atomic<bool> running_{false};
  bool ok_ = false;
  std::thread serving_;
};

// What the host says, on request, about the window system it chose.
constexpr char kCategory[] = "morvex.shell.windowsystem";
std::vector<std::string> said;

void hear(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (context.category && std::strcmp(context.category, kCategory) == 0)
    said.push_back(message.toStdString());
}

const std::string kQtsChoice = "Qt's choice: the compositor draws title bars, or cannot tell";
const std::string kX11 = "X11 (xcb): the compositor draws no title bars, an X server does";

// The session the host is started in: Wayland, an X server named, no platform chosen; the
// host's reasons asked for.
class WaylandSession : public testing::Test {
 protected:
  WaylandSession() {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_SOCKET", "WAYLAND_DISPLAY",
                             "XDG_CURRENT_DESKTOP", "QT_WAYLAND_DECORATION"})
      qunsetenv(name);
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("DISPLAY", ":99");
    said.clear();
    QLoggingCategory::setFilterRules(QString::fromLatin1(kCategory) + ".debug=true");
    previous_ = qInstallMessageHandler(hear);
  }
  ~WaylandSession() override {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules({});
  }
  QtMessageHandler previous_ = nullptr;
  // What the choice leaves for the QApplication to read, while it stands.
  static std::optional<std::string> chosen() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return std::nullopt;
    return qgetenv("QT_QPA_PLATFORM").toStdString();
  }
  char program_[7] = "morvex";
  char* argv_[2] = {program_, nullptr};
};

struct Offer {
  const char* name;
  std::vector<const char*> globals;
  std::optional<std::string> platform;  // nullopt: Qt's own choice (native Wayland) stands
  std::string reason;                   // what the host says about it
};

class Offers : public WaylandSession, public testing::WithParamInterface<Offer> {};

TEST_P(Offers, DecideTheWindowSystem) {
  StandInCompositor compositor(GetParam().globals);
  ASSERT_TRUE(compositor.ok()) << "the stand-in compositor has no socket";
  compositor.serve();
  qputenv("WAYLAND_DISPLAY", "wayland-stand-in");
  {
    const shell::qt::WindowSystemChoice choice = shell::qt::chooseWindowSystem(1, argv_);
    EXPECT_EQ(chosen(), GetParam().platform);
  }
  EXPECT_GT(compositor.globalsShown(), 0) << "the compositor's registry was not read";
  EXPECT_EQ(said, std::vector<std::string>{GetParam().reason});
  // Once the application has read it, the environment is again as the person gave it.
  EXPECT_EQ(chosen(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Offers,
    testing::Values(
        Offer{"no_title_bars", {}, "xcb", kX11},
        Offer{"standard_decorations_only", {"zxdg_decoration_manager_v1"}, {}, kQtsChoice},
        Offer{"kde_decorations_only", {"org_kde_kwin_server_decoration_manager"}, {}, kQtsChoice},
        Offer{"both",
              {"zxdg_decoration_manager_v1", "org_kde_kwin_server_decoration_manager"},
              {},
              kQtsChoice}),
    [](const auto& info) { return std::string(info.param.name); });

// On a compositor that draws no title bars, the title bar Qt would draw decides: from Qt 6.8 on,
// Qt's Wayland plugin has one like GNOME's own (its decoration "adwaita"), which it takes on
// GNOME by itself and elsewhere where the person names it; there the host stays native. Qt's
// grey one, or another one the person names, sends it to X11 as before.
struct Look {
  const char* name;
  const char* desktop;     // XDG_CURRENT_DESKTOP, or none
  const char* decoration;  // QT_WAYLAND_DECORATION, or none
  bool gnomesLook;         // whether Qt 6.8 draws a title bar like GNOME's here
};

class Looks : public WaylandSession, public testing::WithParamInterface<Look> {};

TEST_P(Looks, DecideTheWindowSystemWhereTheCompositorDrawsNone) {
  if (GetParam().desktop) qputenv("XDG_CURRENT_DESKTOP", GetParam().desktop);
  if (GetParam().decoration) qputenv("QT_WAYLAND_DECORATION", GetParam().decoration);
  StandInCompositor compositor({});
  ASSERT_TRUE(compositor.ok()) << "the stand-in compositor has no socket";
  compositor.serve();
  qputenv("WAYLAND_DISPLAY", "wayland-stand-in");
  constexpr bool qtHasGnomesLook = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);
  const std::optional<std::string> expected =
      qtHasGnomesLook && GetParam().gnomesLook ? std::nullopt : std::optional<std::string>("xcb");
  {
    const shell::qt::WindowSystemChoice choice = shell::qt::chooseWindowSystem(1, argv_);
    EXPECT_EQ(chosen(), expected) << "Qt " << QT_VERSION_STR;
  }
  EXPECT_EQ(chosen(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Looks,
    testing::Values(Look{"gnome", "GNOME", nullptr, true},
                    Look{"gnome_asking_for_adwaita", "GNOME", "adwaita", true},
                    Look{"gnome_asking_for_qts_grey_one", "GNOME", "bradient", false},
                    Look{"another_desktop", "X-Cinnamon", nullptr, false},
                    Look{"another_desktop_asking_for_adwaita", "X-Cinnamon", "adwaita", true},
                    Look{"no_desktop_named", nullptr, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection handed over by the program that started the host can be taken only once: it is
// Qt's, so nothing is read from it and the variable stays, whatever the compositor offers (this
// one would call for X11).
TEST_F(WaylandSession, AHandedOverConnectionIsLeftForQt) {
  StandInCompositor compositor({});
  ASSERT_TRUE(compositor.ok());
  const int connection = compositor.handedOverConnection();
  ASSERT_GE(connection, 0);
  compositor.serve();
  const QByteArray handed = QByteArray::number(connection);
  qputenv("WAYLAND_SOCKET", handed);
  {
    const shell::qt::WindowSystemChoice choice = shell::qt::chooseWindowSystem(1, argv_);
    EXPECT_EQ(chosen(), std::nullopt);
  }
  EXPECT_EQ(qgetenv("WAYLAND_SOCKET"), handed) << "the handed-over connection was taken";
  EXPECT_EQ(compositor.globalsShown(), 0) << "the handed-over connection was used";
  EXPECT_EQ(said, (std::vector<std::string>{
                      "the compositor's connection in WAYLAND_SOCKET is left for Qt", kQtsChoice}));
  ::close(connection);
}

// Where no compositor answers, nothing can be told: Qt's own choice stands, and the host says
// why.
TEST_F(WaylandSession, WithoutACompositorQtChooses) {
  const fs::path runtime =
      fs::temp_directory_path() / ("morvex-wl-none-" + std::to_string(::getpid()));
  qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString((runtime / "wayland-0").string()));
  {
    const shell::qt::WindowSystemChoice choice = shell::qt::chooseWindowSystem(1, argv_);
    EXPECT_EQ(chosen(), std::nullopt);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"no compositor answers: No such file or directory",
                                            kQtsChoice}));
}

}  // namespace
