/*
 * Makes the test program's QApplication on demand and writes images as PNG files; call
 * EnsureApplication before creating widgets.
 */
#include "ui_common/ui_test_support.h"

#include <QApplication>
#include <QDir>

namespace ui_common::test {

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  // Static because QApplication holds on to argc and argv beyond this function.
  static int argc = 1;
  static char name[] = "ui_common_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

void SaveScreenshot(const QImage& image, const QString& name) {
  const QString folder = QStringLiteral(RECOLTA_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace ui_common::test
