// Shared pieces of the Qt tests: the application object and screenshots.
#pragma once

#include <QImage>
#include <QString>
#include <functional>

class QWidget;

namespace ui_common::test {

// The one QApplication of the test program, made on first use.
void EnsureApplication();

// Runs the event loop until done() holds or timeoutMs pass; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Saves the image as <screenshot folder>/<name>.png, making the folder.
void SaveScreenshot(const QImage& image, const QString& name);

}  // namespace ui_common::test
