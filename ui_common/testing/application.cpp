/*
 * Gives Qt tests one lazily made QApplication plus helpers for the event loop and PNG files.
 * EnsureApplication hands ownership to a gtest environment, whose teardown destroys the
 * application once the tests have run; it must be called before the first widget is made.
 */
#include "ui_common/testing/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <memory>

namespace ui_common::testing {

namespace {

// Owns the application for the whole test program and ends it after the
// last test, so it shuts down as a real program's does.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { app_.reset(); }
  void Start() {
    // QApplication keeps referring to argc and argv after construction, so they are static and
    // outlive this call.
    static int argc = 1;
    static char name[] = "recolta_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  auto* environment = new ApplicationEnvironment;
  ::testing::AddGlobalTestEnvironment(environment);  // gtest owns it
  // Started here instead of in SetUp, because a fixture may call this when gtest has already run
  // the environments' set-up phase.
  environment->Start();
}

void ProcessEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The condition is tested before the clock, so a timeout of 0 still checks it once. The
// one-millisecond sleep keeps the loop from spinning when no events are pending.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    QThread::msleep(1);
  }
  return true;
}

void SaveScreenshot(const QImage& image, const QString& name) {
  const QString folder = QStringLiteral(RECOLTA_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void SaveScreenshot(QWidget* widget, const QString& name) {
  SaveScreenshot(widget->grab().toImage(), name);
}

}  // namespace ui_common::testing
