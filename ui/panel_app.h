#pragma once

#include <QString>

class QApplication;

// Builds the window, reports a window that cannot be built, and runs the
// event loop. Returns the program's exit status. An empty settingsDirectory
// keeps the settings in the working directory.
int runPanel(QApplication &app, const QString &settingsDirectory = QString());
