// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ctl/command_words.h"

#include <QLocale>

#include <cmath>
#include <utility>

using namespace PanelInterface;

namespace {

// Turns the argument list into one CtlRequest without asking the bus anything. The list is split
// at the first command word: what stands before it goes to the QCommandLineParser, and the words
// after it are matched here by hand. Help and version are decided first, then --list, the one-word
// commands, preset, and last the controls, which are looked up by their word. Every error leaves
// through usage(), so the caller tests only the action. The parser belongs to the caller and keeps
// the options added here, which its help text needs.
const char *const kDescription =
    "Reads and sets the controls of the running Sonvaro panel over the session bus.\n"
    "\n"
    "Commands:\n"
    "  (none)                   print the state, one control a line\n"
    "  CONTROL                  print one control\n"
    "  CONTROL VALUE            set it: volume -20, left 5, bass +4, gain 7.5,\n"
    "                           input 2, loudness on\n"
    "  CONTROL up|down [N]      step it N times (1), as the arrow keys do\n"
    "  mute | unmute | toggle-mute\n"
    "                           mute the volume (-63 dB) or bring back its level\n"
    "  preset list              print the presets' names, one a line\n"
    "  preset save|load|delete NAME\n"
    "                           keep the controls under NAME, set them from it,\n"
    "                           or remove it\n"
    "  watch                    print the state, then a line per change; waits\n"
    "                           for a panel while none runs, and for the next one\n"
    "                           when it ends; runs until interrupted\n"
    "  choose-device            show the panel's device chooser, to move it to\n"
    "                           another device\n"
    "\n"
    "CONTROL is one of volume, left, right, bass, treble, gain, input, loudness.\n"
    "Exit status: 0 done, 1 no panel or the panel refused (the reason on\n"
    "stderr), 2 a usage error.";

// The options stop at the first word that is none, so "volume -20" keeps
// its negative number; --json may follow the command as well.
qsizetype commandStart(const QStringList &arguments)
{
    // Index 0 is the program's name. --device takes the next argument along as its value, or the
    // path in "--device PATH volume" would pass for the command. If --device comes last, the index
    // runs past the end and the parser reports the missing value.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--device"))
            ++i;
        else if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return i;
    }
    // No command word at all: the parser gets the whole list.
    return arguments.size();
}

// Starts from a fresh request, so nothing read before the error, such as --json, goes out with it.
CtlRequest usage(const QString &message)
{
    CtlRequest request;
    request.action = CtlRequest::Action::Usage;
    request.usageError = message;
    return request;
}

CtlRequest unknownControl(const QString &word)
{
    return usage(
        QStringLiteral("unknown control '%1'; the controls are %2").arg(word, writableWords()));
}

// The value as the bus takes it: on and off for Loudness, otherwise a
// number; the panel says which numbers it takes.
bool parseValue(const Property &property, const QString &text, QVariant &value)
{
    // The words are compared exactly, so "On" is refused. The value is written only when the text
    // is accepted.
    if (property.kind == PropertyKind::Loudness) {
        if (text == QLatin1String("on") || text == QLatin1String("true")
            || text == QLatin1String("1"))
            value = true;
        else if (text == QLatin1String("off") || text == QLatin1String("false")
                 || text == QLatin1String("0"))
            value = false;
        else
            return false;
        return true;
    }
    bool ok = false;
    // The C locale reads "7.5" the same way whatever the user's locale is.
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return false;
    // Only a number an int holds may be cast to one; the panel refuses the
    // rest (NaN, 1e20) whatever their type.
    const bool whole = std::fabs(number) < 1e9 && number == std::trunc(number);
    // A gain level goes out as a double even when it is whole: "7" becomes 7.0. For other controls
    // "+4" becomes the int 4, while "2.5" stays a double and is left for the panel to judge.
    if (property.control == ControlId::Gain && property.kind == PropertyKind::Level)
        value = number;
    else if (whole)
        value = static_cast<int>(number);
    else
        value = number;
    // True means only that the text is a number; its range has not been looked at.
    return true;
}

}  // namespace

CtlRequest parseCtlArguments(const QStringList &arguments, QCommandLineParser &parser)
{
    const qsizetype start = commandStart(arguments);
    QStringList words;
    bool jsonAfter = false;
    // --json is taken out wherever it stands after the command, so "volume --json -20" and "volume
    // -20 --json" give the same two words. Other options stay in as words: "mute --device X" ends
    // as an argument too many.
    for (qsizetype i = start; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--json"))
            jsonAfter = true;
        else
            words << arguments.at(i);
    }

    // The parser is set up before the first return, since the caller prints its helpText() for
    // Help.
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Talk to the panel that uses the serial device PATH."),
        QStringLiteral("PATH"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("Print the state as one JSON object (a line per change with watch)."));
    const QCommandLineOption list(
        QStringLiteral("list"), QStringLiteral("List the running panels: bus name, port, device."));
    parser.addOptions({help, version, device, json, list});
    // For the help text only: the command words are never handed to the parser.
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("See Commands above."),
        QStringLiteral("[CONTROL [VALUE | up [N] | down [N]] | mute | unmute | "
                       "toggle-mute | preset ... | watch | choose-device]"));
    CtlRequest request;
    // The slice keeps the program's name, which parse() expects first. parse() only records
    // errors, where process() would print them and exit.
    if (!parser.parse(arguments.mid(0, start)))
        return usage(parser.errorText());
    // Help comes before any look at the words, so "--help nonsense" still prints the help.
    if (parser.isSet(help)) {
        request.action = CtlRequest::Action::Help;
        return request;
    }
    if (parser.isSet(version)) {
        request.action = CtlRequest::Action::Version;
        return request;
    }
    request.json = parser.isSet(json) || jsonAfter;
    // An empty device stands for "none given" from here on, so "--device=" must be refused or it
    // would quietly reach the main panel.
    if (parser.isSet(device) && parser.value(device).isEmpty())
        return usage(QStringLiteral("Empty value for '--device'."));
    request.device = parser.value(device);

    if (parser.isSet(list)) {
        if (!words.isEmpty())
            return usage(QStringLiteral("--list takes no command"));
        request.action = CtlRequest::Action::List;
        return request;
    }

    // Usage errors before the bus is asked anything.
    const QString command = words.isEmpty() ? QString() : words.constFirst();
    const struct
    {
        const char *word;
        CtlRequest::Action action;
    } plainCommands[] = {{"watch", CtlRequest::Action::Watch},
                         {"mute", CtlRequest::Action::Mute},
                         {"unmute", CtlRequest::Action::Unmute},
                         {"toggle-mute", CtlRequest::Action::ToggleMute},
                         {"choose-device", CtlRequest::Action::ChooseDevice}};
    // An empty command matches no entry and falls through to Show.
    for (const auto &plain : plainCommands) {
        if (command != QLatin1String(plain.word))
            continue;
        if (words.size() > 1)
            return usage(QStringLiteral("%1 takes no argument").arg(command));
        request.action = plain.action;
        return request;
    }
    if (command == QLatin1String("preset")) {
        // value(1) gives an empty string when there is no second word, so a bare "preset" ends in
        // the usage message.
        const QString action = words.value(1);
        // "preset list x" fails this test and, as no branch below knows "list", gets the usage
        // message too.
        if (action == QLatin1String("list") && words.size() == 2) {
            request.action = CtlRequest::Action::PresetList;
            return request;
        }
        if (action == QLatin1String("save"))
            request.action = CtlRequest::Action::PresetSave;
        else if (action == QLatin1String("load"))
            request.action = CtlRequest::Action::PresetLoad;
        else if (action == QLatin1String("delete"))
            request.action = CtlRequest::Action::PresetDelete;
        else
            return usage(QStringLiteral("preset takes list, save NAME, load NAME or delete NAME"));
        // The name must be a single word: "preset load my night" makes four words and is refused,
        // so a name with a space needs quotes in the shell.
        if (words.size() != 3)
            return usage(QStringLiteral("preset takes list, save NAME, load NAME or delete NAME"));
        if (words.at(2).isEmpty())
            return usage(QStringLiteral("a preset's name cannot be empty"));
        request.presetName = words.at(2);
        return request;
    }
    // Show stands unless a second word turns it into Step or Set below.
    request.action = CtlRequest::Action::Show;
    if (words.isEmpty())
        return request;
    const Property *property = findPropertyByWord(words.constFirst());
    // A property that exists but cannot be written, or is no control, gets the same answer as a
    // word nobody knows.
    if (!property || !property->writable || !isControl(*property))
        return unknownControl(words.constFirst());
    request.property = property;
    // Looked at before parseValue(), so that "up" and "down" are not taken for values.
    const bool up = words.size() > 1 && words.at(1) == QLatin1String("up");
    const bool down = words.size() > 1 && words.at(1) == QLatin1String("down");
    if (up || down) {
        if (!isSteppable(*property))
            return usage(QStringLiteral("%1 has no steps; up and down take %2")
                             .arg(words.constFirst(), steppableWords()));
        int count = 1;
        bool ok = true;
        if (words.size() > 2)
            count = words.at(2).toInt(&ok);
        // The direction comes from the word alone, so "up -2" and "up 0" are refused. A count that
        // is no number clears ok.
        if (!ok || count < 1 || words.size() > 3)
            return usage(QStringLiteral("%1 %2 takes a number of steps, 1 or more")
                             .arg(words.at(0), words.at(1)));
        request.action = CtlRequest::Action::Step;
        // The sign carries the direction: "bass down 3" gives -3.
        request.steps = up ? count : -count;
    } else if (words.size() == 2) {
        // Fails only on text that cannot be read; "volume 900" passes here and the panel decides.
        if (!parseValue(*property, words.at(1), request.value))
            return usage(QStringLiteral("%1 cannot be %2: %3")
                             .arg(words.at(0), words.at(1), validValuesText(*property)));
        request.action = CtlRequest::Action::Set;
        request.typedValue = words.at(1);
    } else if (words.size() > 2) {
        return usage(QStringLiteral("too many arguments for %1").arg(words.constFirst()));
    }
    // With a single word the action is still Show, now with the property set.
    return request;
}
