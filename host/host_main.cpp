// recolta-host: the least host that loads the engine library and uses it as
// a surveillance client would. It hands the recorders of Host.ini to the
// engine, offers the configuration window, and releases the engine on exit.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_alerts.h"
#include "host/host_ini.h"
#include "host/startup_report.h"
#include "platform/display.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "platform/printable_text.h"
#include "platform/program_folder.h"
#include "platform/version.h"
#include "recolta/host_support.h"
#include "recolta/stowage.h"
#include "ui_common/qt_window_sink.h"
#include "ui_common/window_text.h"

namespace {

constexpr const char* kHelp =
    "Usage: recolta-host [OPTION]...\n"
    "Run the backup engine: log in to the recorders of Host.ini and back up\n"
    "their recordings to the enabled drives by each recorder's weekly plan.\n"
    "\n"
    "  --headless     no window on screen (the offscreen Qt platform unless\n"
    "                 QT_QPA_PLATFORM says otherwise); for services\n"
    "  --show         open the configuration window at start\n"
    "  --folder DIR   keep configuration, language folders, database and logs\n"
    "                 in DIR instead of the program's folder; the libraries\n"
    "                 are still loaded from the program's folder\n"
    "  --web-address ADDR  serve the web console on ADDR (default 127.0.0.1);\n"
    "                 another than a loopback address is served over TLS and\n"
    "                 only with a login (recolta-ctl web user add NAME)\n"
    "  --web-port N   serve the web console on port N (default 8780)\n"
    "  --web-tls      TLS on a loopback address too\n"
    "  --web-cert FILE, --web-key FILE  the certificate and key (PEM) of TLS;\n"
    "                 without them a self-signed pair in the folder is used,\n"
    "                 made at the first start (WebConsole.crt, WebConsole.key)\n"
    "  --web-login    every page needs a login on a loopback address too\n"
    "  --no-web       no web console\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "On a database without a reconnect setting, the recorders are logged in\n"
    "again every 60 s. SIGINT and SIGTERM stop the engine and release it.\n"
    "Live status: status.json in the folder; see recolta-ctl status.\n"
    "Alerts by mail, webhook and MQTT: Alerts.ini in the folder, read at start;\n"
    "see recolta-ctl alerts.\n"
    "\n"
    "Exit status: 0 after a normal stop, 1 when the engine cannot start or no\n"
    "display is available, 2 for a wrong command line.\n";

// Carries a signal into the Qt event loop: OnSignal writes to end 1, the notifier in main reads
// end 0. It is global because a signal handler gets no context argument, and -1 until main has
// made the pair.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where few functions may be called; write is one of them, Qt's are not.
// One byte is enough to wake the notifier, and its value means nothing.
void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = write(g_signalPipe[1], &byte, 1);
  (void)ignored;
}

// The sink given to Recolta_SetAlertSink; context is the alerter passed along with it, so the
// alerter must live until the sink is cleared. A fact that EventOfFact turns into no event is
// dropped.
void OnAlertFact(const char* kind, const char* recorder, const char* text, int problem, long value,
                 void* context) {
  if (auto event = host::EventOfFact(kind, recorder, text, problem, value))
    static_cast<alerts::Alerter*>(context)->Report(*event);
}

// The host needs nothing done when the configuration window closes, so the callback just logs it.
// The program goes on running.
class HostCallback : public CStowageImp {
 public:
  int OnConfigWindowClosed(int closed) override {
    std::fprintf(stderr, "recolta-host: OnConfigWindowClosed(%d)\n", closed);
    return 0;
  }
};

// What the command line asks for; the initial values are what holds when an option is not given.
// An empty folder means the program's own, and empty certificate and key mean that none were
// named.
struct Options {
  bool show = false;
  bool headless = false;
  bool help = false;
  bool version = false;
  std::string folder;
  bool web = true;
  std::string webAddress = "127.0.0.1";
  int webPort = 8780;
  bool webTls = false;
  bool webLogin = false;
  std::string webCertificate;
  std::string webKey;
};

// Returns false with *error set at the first argument it cannot take; *options may then be partly
// filled. --help and --version are merely noted, so "--help --nosuch" is still an error. When an
// option is repeated, the last value counts.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show") {
      options->show = true;
    } else if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--folder") {
      if (i + 1 >= argc) {
        *error = "--folder needs a directory";
        return false;
      }
      options->folder = argv[++i];
    } else if (arg == "--no-web") {
      options->web = false;
    } else if (arg == "--web-tls") {
      options->webTls = true;
    } else if (arg == "--web-login") {
      options->webLogin = true;
    } else if (arg == "--web-address" || arg == "--web-cert" || arg == "--web-key") {
      if (i + 1 >= argc) {
        *error = arg + (arg == "--web-address" ? " needs an address" : " needs a file");
        return false;
      }
      // The three options share the missing-value check above; this picks the field that the next
      // argument goes to.
      std::string& value = arg == "--web-address" ? options->webAddress
                           : arg == "--web-cert"  ? options->webCertificate
                                                  : options->webKey;
      value = argv[++i];
    } else if (arg == "--web-port") {
      char* end = nullptr;
      // When no argument follows, end stays null, so the test below must check i + 1 before it
      // looks at *end. strtol stops at the first character that is no digit: "80x" leaves end at
      // "x" and is refused. An empty argument gives 0 and fails the lower bound.
      const long port = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
      if (i + 1 >= argc || *end != '\0' || port < 1 || port > 65535) {
        *error = "--web-port needs a port from 1 to 65535";
        return false;
      }
      options->webPort = static_cast<int>(port);
      ++i;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  // Unequal means exactly one of the two was given. Both or neither is fine.
  if (options->webCertificate.empty() != options->webKey.empty()) {
    *error = "--web-cert and --web-key go together";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "recolta-host: %s\nTry 'recolta-host --help'.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("recolta-host (Recolta) %s\n", RECOLTA_VERSION);
    return 0;
  }
  // Must come before the first use of platform::ProgramFolder, or the lock would be taken on
  // another folder than the one worked in. realpath makes a relative name absolute and fails when
  // the folder does not exist. Its result is allocated with malloc, hence the free.
  if (!options.folder.empty()) {
    char* absolute = realpath(options.folder.c_str(), nullptr);
    if (!absolute) {
      std::fprintf(stderr, "recolta-host: no folder %s\n", options.folder.c_str());
      return 1;
    }
    platform::SetDataFolder(absolute);
    std::free(absolute);
  }
  // Two hosts on one folder would write the same database, log and drives.
  const platform::FolderLock folderLock = platform::FolderLock::Take(platform::ProgramFolder());
  // These two outcomes end the start with status 1; with any other the host goes on.
  if (folderLock.Outcome() == platform::FolderLockOutcome::kHeld) {
    std::fprintf(stderr, "recolta-host: %s is in use by another recolta-host (pid %ld)\n",
                 platform::ProgramFolder().c_str(), static_cast<long>(folderLock.Holder()));
    return 1;
  }
  if (folderLock.Outcome() == platform::FolderLockOutcome::kNoAccess) {
    std::fprintf(stderr, "recolta-host: cannot lock the folder: %s\n", folderLock.Error().c_str());
    return 1;
  }
  // Qt reads the variable when QApplication is constructed, so it is set before that. A value
  // already in the environment wins.
  if (options.headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt aborts when it cannot open its platform.
  if (const std::string missing = platform::MissingDisplayReason(); !missing.empty()) {
    std::fprintf(stderr, "recolta-host: %s; run with --headless to do without windows\n",
                 missing.c_str());
    return 1;
  }
  // Has to exist before the notifier, the widgets and the engine's windows below.
  QApplication app(argc, argv);

  // SIGINT and SIGTERM end the message loop, so the engine is released.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return 1;
  // Turns the handler's byte into an event of the main loop, where calling Qt is allowed.
  QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char byte;
    ssize_t ignored = read(g_signalPipe[0], &byte, 1);
    (void)ignored;
    // exit, not quit: quit asks every window to close first, and the
    // configuration window only hides.
    QApplication::exit(0);
  });
  // Installed once the socket pair and the notifier exist, so OnSignal never writes to descriptor
  // -1. Until here SIGINT and SIGTERM keep their former action. A signal that comes before exec
  // leaves its byte waiting and ends the loop soon after it starts.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const std::string hostIni = platform::HostIniPath();
  std::vector<std::string> problems;
  // Problems are printed and do not stop the host: it runs with the recorders that could be read,
  // even with none.
  auto records = host::ReadHostIni(hostIni, &problems);
  for (const auto& problem : problems)
    std::fprintf(stderr, "recolta-host: %s\n", platform::PrintableText(problem).c_str());
  if (!records.empty() && host::ReadableByOthers(hostIni))
    std::fprintf(stderr,
                 "recolta-host: warning: Host.ini holds recorder passwords and can be read by "
                 "other users (chmod 600 it)\n");

  // A fresh folder's recorders log in without the user first finding the
  // reconnect setting.
  if (Recolta_StoreDefaultReconnect(1) == 1)
    std::fprintf(stderr, "recolta-host: no reconnect interval stored: set to every 60 s\n");

  QMainWindow window;
  window.setWindowTitle("Recolta host");
  QString list = QString("Recorders from Host.ini: %1\n").arg(records.size());
  // szAddress is a fixed array; strnlen keeps the read inside it even if the text fills it without
  // a NUL.
  for (const auto& record : records)
    list += QString("  %1  %2:%3\n")
                .arg(ui_common::FromEngineText(host::RecordName(record)))
                .arg(ui_common::FromEngineText(std::string_view(
                    record.szAddress, strnlen(record.szAddress, sizeof record.szAddress))))
                .arg(record.wPort);
  list += "\nBackup > Backup configuration… shows the engine's window.";
  auto* label = new QLabel(list, &window);
  label->setMargin(12);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  window.setCentralWidget(label);
  window.resize(520, 220);
  // Gives the engine a handle for the main window as its parent. Messages sent to that window are
  // ignored.
  ui_common::QtWindowSink parentSink(&window, [](const platform::MSG&) {});

  // The alerts hear of the engine's conditions from its start on: the
  // recorders of the database log in while it starts.
  std::string alertsProblem;
  // May come back empty, with the reason in alertsProblem; the host then runs without alerts, so
  // later uses of alerter are guarded.
  std::unique_ptr<alerts::Alerter> alerter = host::StartAlerts(
      [](bool failed, const std::string& text) { Recolta_LogSystem(failed ? 1 : 0, text.c_str()); },
      &alertsProblem);
  if (alerter) Recolta_SetAlertSink(&OnAlertFact, alerter.get());

  // callback and parentSink are handed to the engine. As locals of main declared before the
  // release, they outlast ReleaseInstance at the end.
  HostCallback callback;
  CStowage* stowage = CStowage::GetInstance(&callback, parentSink.Handle());
  if (!stowage) {
    // Cleared before the return, which destroys the alerter the sink still points to.
    Recolta_SetAlertSink(nullptr, nullptr);
    std::fprintf(stderr,
                 "recolta-host: the engine did not start (no language folder in %s, or the "
                 "reason logged above)\n",
                 platform::ProgramFolder().c_str());
    return 1;
  }
  // Each line goes to stderr and to the system log, where 1 marks a warning and 0 plain
  // information.
  for (const auto& line :
       host::StartupReport(platform::MapPath(hostIni), records.size(), &Recolta_DriveEnabled)) {
    std::fprintf(stderr, "recolta-host: %s\n", line.text.c_str());
    Recolta_LogSystem(line.warning ? 1 : 0, line.text.c_str());
  }

  if (!alertsProblem.empty()) {
    std::fprintf(stderr, "recolta-host: no alerts: %s\n", alertsProblem.c_str());
    Recolta_LogSystem(1, ("no alerts: " + alertsProblem).c_str());
  }
  // Begin tells whether the previous run ended without reaching End. It is called once the engine
  // has started, so the early returns above leave no mark behind, and End comes after the release,
  // so a crash while shutting down is still reported at the next start.
  host::RunMark runMark(host::RunMarkPath());
  const bool endedUnasked = runMark.Begin();
  if (alerter && endedUnasked)
    alerter->Report({alerts::AlertKind::kEngineStopped, "",
                     "the engine had ended without being stopped (a crash, a kill or a power "
                     "cut); it runs again",
                     true, 0});
  if (!records.empty()) stowage->AddDevices(records.data(), static_cast<int>(records.size()));
  if (options.web) {
    // The call leaves a line of text that is printed; nothing else is checked, so the host runs on
    // whatever became of the console. The two flags are bits and combine.
    char line[512];
    Recolta_StartSecureWebConsole(
        options.webAddress.c_str(), options.webPort, options.webCertificate.c_str(),
        options.webKey.c_str(),
        (options.webTls ? RECOLTA_WEB_TLS : 0) | (options.webLogin ? RECOLTA_WEB_LOGIN : 0), line,
        sizeof line);
    std::fprintf(stderr, "recolta-host: %s\n", line);
  }

  QMenu* menu = window.menuBar()->addMenu("&Backup");
  // The pointer is captured by value. It stays valid while the loop runs, as the release comes
  // after exec has returned.
  QObject::connect(menu->addAction("Backup configuration…"), &QAction::triggered,
                   [stowage] { stowage->ShowConfigWindow(0, 0); });
  QObject::connect(menu->addAction("&Quit"), &QAction::triggered, [] { QApplication::exit(0); });

  // A headless run never shows the main window but does open the configuration window, as --show
  // does. Otherwise that window waits for the menu.
  if (!options.headless) window.show();
  if (options.show || options.headless) stowage->ShowConfigWindow(0, 0);
  std::fprintf(stderr, "recolta-host: running with %zu recorder(s)\n", records.size());

  int result = app.exec();
  // The order matters. The web console stops while the engine still exists, then the sink is
  // cleared so that nothing reaches the alerter any more, then the engine is released. The alerter
  // goes after that, since until then its address had been in the engine library's hands.
  Recolta_StopWebConsole();
  Recolta_SetAlertSink(nullptr, nullptr);
  CStowage::ReleaseInstance();
  // The alerter sends what it holds before it goes.
  alerter.reset();
  runMark.End();
  std::fprintf(stderr, "recolta-host: engine released\n");
  return result;
}
