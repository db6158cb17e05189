#pragma once

class QApplication;

// Builds the window, reports a window that cannot be built, and runs the
// event loop. Returns the program's exit status.
int runPanel(QApplication &app);
