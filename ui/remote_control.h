#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <array>
#include <optional>

class QAbstractButton;
class TForm1;
class TTrackBar;

// The window's controls as the session-bus interface shows them
// (remote/panel_interface.h), without the bus: values in the unit of each
// scale, writes that set the control the way the user would, and one
// changed() for whatever changed, whoever changed it.
//
// A write only moves a slider, checks an input button or ticks the box;
// the control's own notification then runs its handler through the
// window's guard, so the byte, the status text and the saved file are the
// ones a user's change gives.
class RemoteControl : public QObject
{
    Q_OBJECT

public:
    struct Refusal
    {
        QString errorName;  // a D-Bus error name
        QString message;
    };

    explicit RemoteControl(TForm1 &form);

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
    TTrackBar *slider(int index) const;
    QAbstractButton *button(int index) const;
    void watchControls();
    void emitChanges();

    TForm1 &m_form;
    std::array<QWidget *, 10> m_controls{};
    QVariantMap m_shown;
    // Changes are gathered until the event loop runs again: checking one
    // input button unchecks another first, which is no state to report.
    QTimer m_gather;
};
