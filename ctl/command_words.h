// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "remote/panel_interface.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QVariant>

// What sonvaro-ctl's command line asks for, read before the bus is asked
// anything: the options, then the command words ("volume -20" keeps its
// negative number), with every usage error's message.
struct CtlRequest
{
    enum class Action {
        Usage,
        Help,
        Version,
        List,
        Watch,
        ChooseDevice,
        Show,
        Step,
        Set,
        Mute,
        Unmute,
        ToggleMute,
        PresetList,
        PresetSave,
        PresetLoad,
        PresetDelete
    };

    Action action = Action::Show;
    QString usageError;
    bool json = false;
    QString device;  // --device, or empty for the only panel
    // The control to show, step or set; none for the whole state.
    const PanelInterface::Property *property = nullptr;
    int steps = 0;
    QVariant value;
    // The value as typed, for a refusal that names it ("+15", not "15").
    QString typedValue;
    QString presetName;
};

// Sets the parser up with the program's options, so that its help text is
// the program's, and reads the arguments (the program's name first).
CtlRequest parseCtlArguments(const QStringList &arguments, QCommandLineParser &parser);
