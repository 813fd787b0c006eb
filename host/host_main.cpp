// recolta-host: the least host that loads the engine library and uses it as
// a surveillance client would. It hands the recorders of Host.ini to the
// engine, offers the configuration window, and releases the engine on exit.
//
//   recolta-host [--show] [--headless]
//
// --show opens the configuration window at start; --headless runs with no
// window on screen and still shows the configuration window once, so that
// interrupted backups resume.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/host_ini.h"
#include "platform/printable_text.h"
#include "platform/program_folder.h"
#include "recolta/stowage.h"
#include "ui_common/qt_window_sink.h"
#include "ui_common/window_text.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = write(g_signalPipe[1], &byte, 1);
  (void)ignored;
}

class HostCallback : public CStowageImp {
 public:
  int OnConfigWindowClosed(int closed) override {
    std::fprintf(stderr, "recolta-host: OnConfigWindowClosed(%d)\n", closed);
    return 0;
  }
};

struct Options {
  bool show = false;
  bool headless = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--show") == 0)
      options->show = true;
    else if (std::strcmp(argv[i], "--headless") == 0)
      options->headless = true;
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: recolta-host [--show] [--headless]\n");
    return 2;
  }
  if (options.headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // SIGINT and SIGTERM end the message loop, so the engine is released.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return 1;
  QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char byte;
    ssize_t ignored = read(g_signalPipe[0], &byte, 1);
    (void)ignored;
    // exit, not quit: quit asks every window to close first, and the
    // configuration window only hides.
    QApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const std::string hostIni = platform::ProgramFolder() + "\\Host.ini";
  std::vector<std::string> problems;
  auto records = host::ReadHostIni(hostIni, &problems);
  for (const auto& problem : problems)
    std::fprintf(stderr, "recolta-host: %s\n", platform::PrintableText(problem).c_str());
  if (!records.empty() && host::ReadableByOthers(hostIni))
    std::fprintf(stderr,
                 "recolta-host: warning: Host.ini holds recorder passwords and can be read by "
                 "other users (chmod 600 it)\n");

  QMainWindow window;
  window.setWindowTitle("Recolta host");
  QString list = QString("Recorders from Host.ini: %1\n").arg(records.size());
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
  ui_common::QtWindowSink parentSink(&window, [](const platform::MSG&) {});

  HostCallback callback;
  CStowage* stowage = CStowage::GetInstance(&callback, parentSink.Handle());
  if (!stowage) {
    std::fprintf(stderr,
                 "recolta-host: the engine did not start (no language folder in %s, or the "
                 "reason logged above)\n",
                 platform::ProgramFolder().c_str());
    return 1;
  }
  if (!records.empty()) stowage->AddDevices(records.data(), static_cast<int>(records.size()));

  QMenu* menu = window.menuBar()->addMenu("&Backup");
  QObject::connect(menu->addAction("Backup configuration…"), &QAction::triggered,
                   [stowage] { stowage->ShowConfigWindow(0, 0); });
  QObject::connect(menu->addAction("&Quit"), &QAction::triggered, [] { QApplication::exit(0); });

  if (!options.headless) window.show();
  if (options.show || options.headless) stowage->ShowConfigWindow(0, 0);
  std::fprintf(stderr, "recolta-host: running with %zu recorder(s)\n", records.size());

  int result = app.exec();
  CStowage::ReleaseInstance();
  std::fprintf(stderr, "recolta-host: engine released\n");
  return result;
}
