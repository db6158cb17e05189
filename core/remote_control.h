#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

class PanelCore;

// The panel's controls as the session-bus interface shows them
// (remote/panel_interface.h), without the bus: values in the unit of each
// scale, writes that set a value the way the program sets one, and one
// changed() for whatever changed, whoever changed it.
//
// A write goes to the core through its guard, so the byte, the window's
// status text and the saved file are the ones a user's change gives, and a
// refused byte is reported as a window's handler reports it.
class RemoteControl : public QObject
{
    Q_OBJECT

public:
    struct Refusal
    {
        QString errorName;  // a D-Bus error name
        QString message;
    };

    // `activate` brings the panel's window forward.
    RemoteControl(PanelCore &core, std::function<void()> activate);

    QVariantMap state() const;
    std::optional<QVariant> value(const QString &property) const;
    std::optional<Refusal> set(const QString &property, const QVariant &value);
    std::optional<Refusal> step(const QString &control, int steps);
    void activate();

signals:
    // The properties whose values differ from the last changed(), with their
    // new values.
    void changed(const QVariantMap &properties);

private:
    std::optional<Refusal> refuseWhileDisconnected() const;
    void emitChanges();

    PanelCore &m_core;
    std::function<void()> m_activate;
    QVariantMap m_shown;
    // Changes are gathered until the event loop runs again: checking one
    // input button unchecks another first, which is no state to report.
    QTimer m_gather;
};
