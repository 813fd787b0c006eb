// Shared pieces of the Qt tests: the application object, waiting on the
// event loop, and screenshots.
#pragma once

#include <QImage>
#include <QString>
#include <functional>

class QWidget;

namespace ui_common::testing {

// The one QApplication of the test program, made on first use and ended
// after the last test.
void EnsureApplication();

// Delivers the posted events and handles what is pending.
void ProcessEvents();

// Runs the event loop, posted events included, until done() holds or
// timeoutMs pass; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Saves the image, or what the widget shows, as <screenshot folder>/<name>.png,
// making the folder.
void SaveScreenshot(const QImage& image, const QString& name);
void SaveScreenshot(QWidget* widget, const QString& name);

}  // namespace ui_common::testing
