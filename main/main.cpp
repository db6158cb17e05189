#include "app/command_line.h"
#include "app/panel_app.h"
#include "ui/accessibility.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before any widget can exist, so a screen reader never meets a control
    // without the panel's own description of it.
    installAccessibility();
    // Before the application object, which needs a display.
    StartOptions options;
    if (const std::optional<int> status = handleCommandLine(argc, argv, options))
        return *status;
    QApplication app(argc, argv);
    return runPanel(app, options.settingsDirectory, options.chooser);
}
