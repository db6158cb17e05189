// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/command_line.h"

#include "app_info.h"
#include "filename/file_name.h"
#include "link/port_device.h"
#include "link/port_list.h"
#include "settings/device_choice_file.h"
#include "settings/settings_location.h"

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

constexpr int kUsageError = 2;
constexpr int kStartFailed = 1;

const char *const kDescription =
    "Control panel for the Sonvaro stereo audio processor on a serial line.\n"
    "\n"
    "Serial port n is the device given with --comn, else the one named in\n"
    "SONVARO_COMn, else the one last chosen in the device chooser (remembered in\n"
    "devices.conf in $XDG_CONFIG_HOME/sonvaro, by default ~/.config/sonvaro),\n"
    "else /dev/ttyS0 (port 1) or /dev/ttyS1 (port 2). The panel opens port 2 at\n"
    "start. The settings are kept in text.txt in the working directory unless\n"
    "--settings-dir or --xdg-settings says otherwise.";

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int usageError(const QString &problem)
{
    print(stderr, QStringLiteral(SONVARO_APP_NAME ": %1\n"
                                                  "Usage: " SONVARO_APP_NAME " [options]\n"
                                                  "Try '" SONVARO_APP_NAME
                                                  " --help' for more information.\n")
                      .arg(problem));
    return kUsageError;
}

// Qt's own options for the platform and the window are taken by
// QApplication later; accepting them here keeps them usable.
void addQtWindowOptions(QCommandLineParser &parser)
{
    for (const char *name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "qwindowgeometry",
          "geometry", "qwindowtitle", "qwindowicon", "style", "stylesheet", "session"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Byte for byte: a folder or device named in an encoding other than UTF-8
// is still the one the user gave.
// The argument that named option: "--bogus" for "bogus", "-q" for "q",
// without a value given with "=".
QString typedOption(const QStringList &arguments, const QString &name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i).section(QLatin1Char('='), 0, 0);
        if (argument == QLatin1String("--"))
            break;
        for (const QString &dashes : {QStringLiteral("--"), QStringLiteral("-")}) {
            if (argument == dashes + name)
                return argument;
        }
    }
    return QStringLiteral("--") + name;
}

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(fileNameFromBytes(QByteArray(argv[i])));
    return arguments;
}

// The same list the device chooser offers, from the same folder of stable
// names.
int listPorts(const QString &byIdDirectory)
{
    const QList<PortListing> ports = availablePortListings(byIdDirectory);
    if (ports.isEmpty())
        print(stderr, QStringLiteral("No serial ports found.\n"));
    else
        print(stdout, formatPortListings(ports));
    return 0;
}

// The options the program takes besides Qt's own.
struct ProgramOptions
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption com1{QStringLiteral("com1"),
                            QStringLiteral("Use DEVICE as serial port 1 (\"COM1\" in the menu)."),
                            QStringLiteral("DEVICE")};
    QCommandLineOption com2{QStringLiteral("com2"),
                            QStringLiteral("Use DEVICE as serial port 2, the one opened at start."),
                            QStringLiteral("DEVICE")};
    QCommandLineOption settingsDir{
        QStringLiteral("settings-dir"),
        QStringLiteral("Keep text.txt in DIR, created with mode 0700 if missing."),
        QStringLiteral("DIR")};
    QCommandLineOption xdgSettings{
        QStringLiteral("xdg-settings"),
        QStringLiteral("Keep text.txt in $XDG_STATE_HOME/sonvaro (~/.local/state/sonvaro), as the "
                       "desktop menu entry does. Asks for port 2's device when none is remembered "
                       "yet or the remembered one does not open.")};
    QCommandLineOption chooseDevice{QStringLiteral("choose-device"),
                                    QStringLiteral("Ask for port 2's device at start, whatever "
                                                   "else names one, and remember the choice.")};
    QCommandLineOption listPorts{QStringLiteral("list-ports"),
                                 QStringLiteral("List the serial ports the system has and exit.")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Trace the program's work on stderr.")};
    QCommandLineOption webRemote{
        QStringLiteral("web-remote"),
        QStringLiteral("Switch the web remote on, at PORT (--web-remote=PORT) or the remembered "
                       "port (8480 at first), and remember it. Plain HTTP on every network the "
                       "machine is on; the pairing code keeps out whoever does not have it."),
        QStringLiteral("PORT")};
};

void setProgramIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral(SONVARO_APP_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(SONVARO_APP_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(SONVARO_APP_ID));
}

void setUpParser(QCommandLineParser &parser, const ProgramOptions &o)
{
    // So that Qt's -platform and -style are read as the words they are.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addOptions({o.help, o.version, o.com1, o.com2, o.settingsDir, o.xdgSettings,
                       o.chooseDevice, o.listPorts, o.verbose, o.webRemote});
    addQtWindowOptions(parser);
}

// Usage errors: what cannot be parsed, and values that make no sense
// together. Empty when there is none.
QString usageProblem(QCommandLineParser &parser, const ProgramOptions &o, const QStringList &given)
{
    // The port is optional, which the parser does not know: a bare
    // --web-remote is read as one with an empty port.
    QStringList arguments = given;
    for (QString &argument : arguments) {
        if (argument == QLatin1String("--web-remote") || argument == QLatin1String("-web-remote"))
            argument = QStringLiteral("--web-remote=");
    }
    if (!parser.parse(arguments)) {
        // Qt names an unknown option without its dashes; the user typed
        // them, and the other messages show an option as typed ('--com2').
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return QStringLiteral("Unknown option '%1'.")
                .arg(typedOption(arguments, unknown.constFirst()));
        return parser.errorText();
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.")
            .arg(parser.positionalArguments().constFirst());
    // --help and --version answer whatever else is wrong.
    if (parser.isSet(o.help) || parser.isSet(o.version))
        return QString();
    for (const QCommandLineOption *option : {&o.com1, &o.com2, &o.settingsDir}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return QStringLiteral("Empty value for '--%1'.").arg(option->names().constLast());
    }
    if (parser.isSet(o.settingsDir) && parser.isSet(o.xdgSettings))
        return QStringLiteral("'--settings-dir' and '--xdg-settings' exclude each other.");
    return QString();
}

std::optional<int> checkUsage(QCommandLineParser &parser, const ProgramOptions &o, int argc,
                              char *argv[])
{
    const QString problem = usageProblem(parser, o, argumentList(argc, argv));
    if (!problem.isEmpty())
        return usageError(problem);
    return std::nullopt;
}

// --help, --version and --list-ports, which answer without a window, and
// the end of a start that has no display to show one on.
std::optional<int> answerWithoutWindow(const QCommandLineParser &parser, const ProgramOptions &o,
                                       const StartOptions &options)
{
    if (parser.isSet(o.help)) {
        // helpText() names the program after the application object's first
        // argument: the plain name reads better than the path it ran from.
        int nameCount = 1;
        char name[] = SONVARO_APP_NAME;
        char *nameOnly[] = {name, nullptr};
        QCoreApplication app(nameCount, nameOnly);
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(o.version)) {
        print(stdout, QStringLiteral(SONVARO_APP_NAME " " SONVARO_APP_VERSION "\n"));
        return 0;
    }

    // Before anything logs, and for categories defined later as well: filter
    // rules apply to every category as it is created.
    if (parser.isSet(o.verbose))
        QLoggingCategory::setFilterRules(QStringLiteral("sonvaro.*.debug=true"));

    if (parser.isSet(o.listPorts))
        return listPorts(options.chooser.byIdDirectory);

    // Qt would abort with a core dump here; a plain word is kinder. Whoever
    // names a platform (offscreen, eglfs, ...) knows what they are doing.
    if (!parser.isSet(QStringLiteral("platform")) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        print(stderr,
              QStringLiteral(SONVARO_APP_NAME
                             ": no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                             "are unset); start it from a desktop session\n"));
        return kStartFailed;
    }
    return std::nullopt;
}

void applyPortDevices(const QCommandLineParser &parser, const ProgramOptions &o,
                      const QString &choicesFile, PortDevices &devices)
{
    QString problem;
    const DeviceChoices choices = readDeviceChoices(choicesFile, problem);
    if (!problem.isEmpty())
        print(stderr,
              QStringLiteral(SONVARO_APP_NAME ": ignoring the remembered serial devices: %1\n")
                  .arg(problem));
    for (int port = 1; port <= kRememberedPortCount; ++port)
        devices.setRemembered(port, QByteArray::fromStdString(choices.device(port)));
    devices.readEnvironment();
    if (parser.isSet(o.com1))
        devices.setOption(1, fileNameBytes(parser.value(o.com1)));
    if (parser.isSet(o.com2))
        devices.setOption(2, fileNameBytes(parser.value(o.com2)));
}

// Empty for text.txt in the working directory; nothing returned once the
// directory exists.
std::optional<int> prepareSettingsDirectory(const QCommandLineParser &parser,
                                            const ProgramOptions &o, QString &directory)
{
    directory.clear();
    if (parser.isSet(o.settingsDir)) {
        directory = parser.value(o.settingsDir);
    } else if (parser.isSet(o.xdgSettings)) {
        directory = xdgSettingsDirectory();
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
    return std::nullopt;
}

void traceStart(const StartOptions &options)
{
    for (int port = 1; port <= 2; ++port) {
        const PortDevice device = options.devices.device(port);
        qCDebug(lcStart).noquote()
            << "port" << port << "from" << deviceOriginText(port, device.origin());
        qCDebug(lcStart).noquote() << "port" << port << "is" << device.pathName();
    }
    qCDebug(lcStart).noquote() << "settings file:"
                               << (options.settingsDirectory.isEmpty()
                                       ? QStringLiteral("text.txt in the working directory")
                                       : options.settingsDirectory + QStringLiteral("/text.txt"));
}

}  // namespace

QString commandLineUsageProblem(const QStringList &arguments)
{
    QCommandLineParser parser;
    const ProgramOptions o;
    setUpParser(parser, o);
    return usageProblem(parser, o, arguments);
}

std::optional<int> handleCommandLine(int argc, char *argv[], StartOptions &options)
{
    setProgramIdentity();
    QCommandLineParser parser;
    const ProgramOptions o;
    setUpParser(parser, o);
    if (const std::optional<int> status = checkUsage(parser, o, argc, argv))
        return status;
    if (const std::optional<int> status = answerWithoutWindow(parser, o, options))
        return status;

    options.chooser.choicesFile = deviceChoicesPath();
    applyPortDevices(parser, o, options.chooser.choicesFile, options.devices);
    if (const std::optional<int> status =
            prepareSettingsDirectory(parser, o, options.settingsDirectory))
        return status;
    if (parser.isSet(o.webRemote)) {
        const QString port = parser.value(o.webRemote);
        bool ok = port.isEmpty();
        int number = -1;
        if (!ok) {
            number = port.toInt(&ok);
            ok = ok && port.at(0).isDigit() && number >= 0 && number <= 65535;
        }
        if (!ok)
            return usageError(
                QStringLiteral("--web-remote takes a port from 0 to 65535, not '%1'.").arg(port));
        options.webRemotePort = number;
    }
    options.chooser.fromDesktop = parser.isSet(o.xdgSettings);
    options.chooser.chooseDevice = parser.isSet(o.chooseDevice);
    traceStart(options);
    return std::nullopt;
}
