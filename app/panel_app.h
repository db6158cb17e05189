#pragma once

#include "app/start_device.h"

#include <QString>

class QApplication;

// Builds the window, reports a window that cannot be built, and runs the
// event loop. Returns the program's exit status. An empty settingsDirectory
// keeps the settings in the working directory. Where chooser says so, port
// 2's device is asked for before the window or when it does not open.
int runPanel(QApplication &app, const QString &settingsDirectory = QString(),
             const DeviceChooserOptions &chooser = DeviceChooserOptions());
