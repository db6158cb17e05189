/*
 * Turns the program's arguments into either an exit code or the options for a normal start.
 * Parsing works on plain strings and needs no application object; help, version and usage errors
 * are dealt with first, then the port list, then the check for a display. Only after these are the
 * port devices handed on with setPortDevice() and the settings folder made. A number returned
 * means the program ends with it, std::nullopt that the start goes on.
 */
#include "command_line.h"

#include "app_info.h"
#include "file_name.h"
#include "port_device.h"
#include "port_list.h"
#include "settings_location.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>

// What the command line made of the start: the ports' devices and where the
// settings live. Silent unless --verbose or QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcStart, "sonvaro.start", QtInfoMsg)

namespace {

// A wrong command line ends with 2; a correct one that cannot be carried out, for want of a
// display or a settings folder, ends with 1.
constexpr int kUsageError = 2;
constexpr int kStartFailed = 1;

// Read with QString::fromLatin1(), so the text has to stay within Latin-1.
const char *const kDescription =
    "Control panel for the Sonvaro stereo audio processor on a serial line.\n"
    "\n"
    "Serial port n is the device given with --comN, else the one named in\n"
    "SONVARO_COMn, else /dev/ttyS0 (port 1) or /dev/ttyS1 (port 2). The panel\n"
    "opens port 2 at start. The settings are kept in text.txt in the working\n"
    "directory unless --settings-dir or --xdg-settings says otherwise.";

void print(std::FILE *stream, const QString &text)
{
    // The temporary byte array lives until the end of this statement, so the pointer holds for the
    // whole call.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Hands back the exit code so that a caller can report and leave in one return statement.
int usageError(const QString &problem)
{
    print(stderr, QStringLiteral(SONVARO_APP_NAME ": %1\n"
                                 "Usage: " SONVARO_APP_NAME " [options]\n"
                                 "Try '" SONVARO_APP_NAME " --help' for more information.\n")
                      .arg(problem));
    return kUsageError;
}

// Qt's own options for the platform and the window are taken by
// QApplication later; accepting them here keeps them usable.
void addQtWindowOptions(QCommandLineParser &parser)
{
    // These take a value. Without the value name, the second word of "-platform offscreen" would
    // be left over as a positional argument and refused.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display",
                             "qwindowgeometry", "geometry", "qwindowtitle", "qwindowicon", "style",
                             "stylesheet", "session"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // Plain switches: a value name here would make them swallow the word that follows.
    for (const char *name : {"reverse", "widgetcount"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Byte for byte: a folder or device named in an encoding other than UTF-8
// is still the one the user gave.
QStringList argumentList(int argc, char *argv[])
{
    // The program's own name stays in as the first entry, because QCommandLineParser::parse()
    // skips that one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(fileNameFromBytes(QByteArray(argv[i])));
    return arguments;
}

// Finding no ports is not a failure, so the result is 0 either way; the notice goes to stderr and
// leaves stdout empty for a script reading the list.
int listPorts()
{
    const QList<PortListing> ports = availablePortListings();
    if (ports.isEmpty())
        print(stderr, QStringLiteral("No serial ports found.\n"));
    else
        print(stdout, formatPortListings(ports));
    return 0;
}

} // namespace

// Fills in options only when it returns std::nullopt; every earlier return leaves them as they
// were.
std::optional<int> handleCommandLine(int argc, char *argv[], StartOptions &options)
{
    // Static setters, which may be called before an application object exists.
    QCoreApplication::setApplicationName(QStringLiteral(SONVARO_APP_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(SONVARO_APP_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(SONVARO_APP_ID));

    QCommandLineParser parser;
    // So that Qt's -platform and -style are read as the words they are.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption com1(QStringLiteral("com1"),
                                  QStringLiteral("Use DEVICE as serial port 1 (\"COM1\" in the menu)."),
                                  QStringLiteral("DEVICE"));
    const QCommandLineOption com2(QStringLiteral("com2"),
                                  QStringLiteral("Use DEVICE as serial port 2, the one opened at start."),
                                  QStringLiteral("DEVICE"));
    const QCommandLineOption settingsDir(
        QStringLiteral("settings-dir"),
        QStringLiteral("Keep text.txt in DIR, created with mode 0700 if missing."),
        QStringLiteral("DIR"));
    const QCommandLineOption xdgSettings(
        QStringLiteral("xdg-settings"),
        QStringLiteral("Keep text.txt in $XDG_STATE_HOME/sonvaro (~/.local/state/sonvaro), as the "
                       "desktop menu entry does."));
    const QCommandLineOption listPortsOption(
        QStringLiteral("list-ports"),
        QStringLiteral("List the serial ports the system has and exit."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Trace the program's work on stderr."));
    parser.addOptions({help, version, com1, com2, settingsDir, xdgSettings, listPortsOption, verbose});
    addQtWindowOptions(parser);

    // parse() only records what it finds, where process() would need an application object and end
    // the program itself on an error.
    if (!parser.parse(argumentList(argc, argv)))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));

    // Comes after the parse errors but before the checks on values: "--help --com1=" still prints
    // the help, while an unknown option beside --help is an error.
    if (parser.isSet(help)) {
        // helpText() names the program after the application object's first
        // argument: the plain name reads better than the path it ran from.
        int nameCount = 1;
        // QCoreApplication keeps references to the count and the array, so both are declared
        // before it and outlive it. The object ends with this block.
        char name[] = SONVARO_APP_NAME;
        char *nameOnly[] = {name, nullptr};
        QCoreApplication app(nameCount, nameOnly);
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral(SONVARO_APP_NAME " " SONVARO_APP_VERSION "\n"));
        return 0;
    }

    // "--com1=" counts as set, with an empty value. For --settings-dir that would pass further
    // down for the working directory, so it is refused here.
    for (const QCommandLineOption *option : {&com1, &com2, &settingsDir}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return usageError(QStringLiteral("Empty value for '--%1'.").arg(option->names().constLast()));
    }
    if (parser.isSet(settingsDir) && parser.isSet(xdgSettings))
        return usageError(QStringLiteral("'--settings-dir' and '--xdg-settings' exclude each other."));

    // Before anything logs, and for categories defined later as well: filter
    // rules apply to every category as it is created.
    if (parser.isSet(verbose))
        QLoggingCategory::setFilterRules(QStringLiteral("sonvaro.*.debug=true"));

    // Ahead of the display check, so that the ports can be listed from a text console too.
    if (parser.isSet(listPortsOption))
        return listPorts();

    // Qt would abort with a core dump here; a plain word is kinder. Whoever
    // names a platform (offscreen, eglfs, ...) knows what they are doing.
    if (!parser.isSet(QStringLiteral("platform")) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        print(stderr, QStringLiteral(SONVARO_APP_NAME
                                     ": no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                                     "are unset); start it from a desktop session\n"));
        return kStartFailed;
    }

    // A port without its option is not touched, which leaves its environment variable or default
    // in force. When an option is repeated, value() gives the last one.
    if (parser.isSet(com1))
        setPortDevice(1, parser.value(com1));
    if (parser.isSet(com2))
        setPortDevice(2, parser.value(com2));

    // Stays empty when neither settings option is given, which stands for the working directory;
    // no folder is made then.
    QString directory;
    if (parser.isSet(settingsDir)) {
        directory = parser.value(settingsDir);
    } else if (parser.isSet(xdgSettings)) {
        directory = xdgSettingsDirectory();
        // Has to stop here: passed on, the empty string would mean the working directory, which is
        // not what --xdg-settings asked for.
        if (directory.isEmpty()) {
            print(stderr, QStringLiteral(SONVARO_APP_NAME
                                         ": no settings directory: neither XDG_STATE_HOME nor HOME "
                                         "is an absolute path\n"));
            return kStartFailed;
        }
    }
    if (!directory.isEmpty()) {
        QString error;
        if (!makeSettingsDirectory(directory, error)) {
            print(stderr, QStringLiteral(SONVARO_APP_NAME ": %1\n").arg(error));
            return kStartFailed;
        }
    }
    options.settingsDirectory = directory;
    // Read back after the options were applied, so the trace shows the devices that will really be
    // used.
    for (int port = 1; port <= 2; ++port)
        qCDebug(lcStart).noquote() << "port" << port << "is" << portDevicePath(port);
    qCDebug(lcStart).noquote() << "settings file:"
                               << (directory.isEmpty() ? QStringLiteral("text.txt in the working directory")
                                                       : directory + QStringLiteral("/text.txt"));
    return std::nullopt;
}
