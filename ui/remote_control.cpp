/*
 * Lets code outside the window read and operate it through its own widgets. Writes from set() and
 * step() move the real sliders and buttons, and reads come from those widgets and the link, so
 * there is no second copy of the settings to keep in step. Widget signals, enabled changes and
 * port menu items all start one timer, m_gather. When it fires, emitChanges() compares the present
 * state with m_shown, the state last reported, and emits the differences.
 */
#include "ui/remote_control.h"

#include "link/tafcomport.h"
#include "remote/panel_interface.h"
#include "ui/Unit1.h"
#include "ui/controls/ttrackbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>

#include <cstddef>

using namespace PanelInterface;

namespace {

// The other two inputs are reached as kInput1 + 1 and kInput1 + 2, so the three ids have to stay
// consecutive.
constexpr int kInput1 = static_cast<int>(ControlId::Input1);

int indexOf(ControlId id)
{
    return static_cast<int>(id);
}

QString comName(int comNumber)
{
    return QStringLiteral("COM%1").arg(comNumber);
}

// Watches the controls' enabled state: the window locks them exactly while
// the link is down, whatever took it down.
class EnabledWatch : public QObject
{
public:
    EnabledWatch(QObject *parent, QTimer &gather)
        : QObject(parent)
        , m_gather(gather)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            m_gather.start();
        // The event is only observed; the base class lets it go on to the control.
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer &m_gather;
};

}  // namespace

RemoteControl::RemoteControl(TForm1 &form)
    : QObject(&form)
    , m_form(form)
{
    // Filled in the order of controlTable() but read by ControlId, so the two orders have to
    // agree. The form's controls must exist by now: state() and watchControls() use them without a
    // null check.
    for (std::size_t index = 0; index < m_controls.size(); ++index)
        m_controls[index] =
            form.findChild<QWidget *>(QString::fromLatin1(controlTable()[index].formName));
    m_gather.setSingleShot(true);
    // Zero fires on the next pass of the event loop, and a restart does not add a second shot. A
    // step over five positions in one call thus ends in one comparison.
    m_gather.setInterval(0);
    connect(&m_gather, &QTimer::timeout, this, &RemoteControl::emitChanges);
    // Taken before the watching starts, so the first signal holds only what changed after
    // construction.
    m_shown = state();
    watchControls();
}

// Null when the control at this index is not a slider, so callers pass only ids of level controls.
TTrackBar *RemoteControl::slider(int index) const
{
    return qobject_cast<TTrackBar *>(m_controls[static_cast<std::size_t>(index)]);
}

QAbstractButton *RemoteControl::button(int index) const
{
    return qobject_cast<QAbstractButton *>(m_controls[static_cast<std::size_t>(index)]);
}

void RemoteControl::watchControls()
{
    auto *enabledWatch = new EnabledWatch(this, m_gather);
    for (std::size_t index = 0; index < m_controls.size(); ++index) {
        QWidget *control = m_controls[index];
        if (auto *bar = qobject_cast<TTrackBar *>(control))
            connect(bar, &QSlider::valueChanged, &m_gather, qOverload<>(&QTimer::start));
        else if (auto *box = qobject_cast<QAbstractButton *>(control))
            connect(box, &QAbstractButton::toggled, &m_gather, qOverload<>(&QTimer::start));
        control->installEventFilter(enabledWatch);
    }
    // The port items change the port and device without touching a control.
    for (const char *name : {"COM11", "COM21", "com12"}) {
        // Unlike a control, a missing menu item is simply skipped.
        if (auto *item = m_form.findChild<QAction *>(QString::fromLatin1(name)))
            connect(item, &QAction::triggered, &m_gather, qOverload<>(&QTimer::start));
    }
}

QVariantMap RemoteControl::state() const
{
    QVariantMap values;
    // The optional is dereferenced unchecked, so value() needs a result for every kind that
    // properties() lists.
    for (const Property &property : properties())
        values.insert(QString::fromLatin1(property.name),
                      *value(QString::fromLatin1(property.name)));
    return values;
}

std::optional<QVariant> RemoteControl::value(const QString &name) const
{
    const Property *property = findProperty(name);
    if (!property)
        return std::nullopt;
    TAfComPort &link = *m_form.link();
    switch (property->kind) {
    case PropertyKind::Level:
        return levelValue(property->control, slider(indexOf(property->control))->position());
    case PropertyKind::Input:
        // Counts from 1 for the caller: the second button checked gives 2. With none checked the
        // result is 0, a value that set() does not accept.
        for (int input = 0; input < 3; ++input) {
            if (button(kInput1 + input)->isChecked())
                return input + 1;
        }
        return 0;
    case PropertyKind::Loudness: return button(indexOf(ControlId::Loudness))->isChecked();
    case PropertyKind::Connected: return link.isOpen();
    case PropertyKind::Port: return comName(link.comNumber());
    case PropertyKind::Device: return deviceLocation(link.devicePath());
    }
    return std::nullopt;
}

// Gives nothing when a write may go ahead. An open link is not enough: while the controls are
// still locked the write is refused too.
std::optional<RemoteControl::Refusal> RemoteControl::refuseWhileDisconnected() const
{
    const TAfComPort &link = *m_form.link();
    // The controls are locked while the link is down; a write from outside
    // is no different from a click on a grey control.
    if (link.isOpen() && m_controls[0]->isEnabled())
        return std::nullopt;
    return Refusal{QString::fromLatin1(kErrorDisconnected),
                   QStringLiteral("the panel is disconnected from %1 (%2); connect it in the "
                                  "Configuration menu first")
                       .arg(comName(link.comNumber()), link.devicePath())};
}

// Checks name, write access, value and link in that order and touches a control only after all
// four. Input 4 is therefore an invalid value even while disconnected, whereas Input 2 is then
// refused for the link.
std::optional<RemoteControl::Refusal> RemoteControl::set(const QString &name,
                                                         const QVariant &newValue)
{
    const Property *property = findProperty(name);
    if (!property)
        return Refusal{
            QString::fromLatin1(kErrorUnknownProperty),
            QStringLiteral("no property %1; the properties are Volume, Left, Right, Bass, "
                           "Treble, Input, Gain, Loudness, Connected, Port and Device")
                .arg(name)};
    if (!property->writable)
        return Refusal{QString::fromLatin1(kErrorReadOnly),
                       QStringLiteral("%1 is read-only").arg(name)};

    const auto invalid = [&] {
        return Refusal{QString::fromLatin1(kErrorInvalidArgs),
                       QStringLiteral("%1 cannot be %2: %3")
                           .arg(QString::fromLatin1(property->word), newValue.toString(),
                                validValuesText(*property))};
    };
    // Checked before the link, so a script learns about its value even
    // while the panel is disconnected.
    if (property->kind == PropertyKind::Loudness) {
        // Only a real bool will do; the integer 1 is refused.
        if (newValue.typeId() != QMetaType::Bool)
            return invalid();
    } else {
        const std::optional<double> number = numberValue(newValue);
        if (!number)
            return invalid();
        // The number is a double, so 2.5 has to be ruled out here; the cast to int further down is
        // then exact.
        if (property->kind == PropertyKind::Input
            && !(*number == 1 || *number == 2 || *number == 3))
            return invalid();
        if (property->kind == PropertyKind::Level && !controlHasLevel(property->control, *number))
            return invalid();
    }
    if (auto refusal = refuseWhileDisconnected())
        return refusal;

    switch (property->kind) {
    case PropertyKind::Level: {
        TTrackBar *bar = slider(indexOf(property->control));
        const double level = *numberValue(newValue);
        // Bass and treble read 0 dB at two positions; either already shows
        // what was asked for.
        if (controlLevel(property->control, bar->position()) != level)
            bar->setPosition(controlPositionForLevel(property->control, level));
        break;
    }
    case PropertyKind::Input:
        // Input 2 gives kInput1 + 2 - 1, the second button.
        button(kInput1 + static_cast<int>(*numberValue(newValue)) - 1)->setChecked(true);
        break;
    case PropertyKind::Loudness:
        button(indexOf(ControlId::Loudness))->setChecked(newValue.toBool());
        break;
    // A kind without a case changes nothing yet reports success, so a new writable kind needs its
    // own case.
    default: break;
    }
    return std::nullopt;
}

// Moves by slider positions, not by level units. Running into the end of the range is no error:
// the slider stays there and the call succeeds.
std::optional<RemoteControl::Refusal> RemoteControl::step(const QString &control, int steps)
{
    // The control's word is tried first, then the property name, so either may be given.
    const Property *property = findPropertyByWord(control);
    if (!property)
        property = findProperty(control);
    if (!property || !isSteppable(*property))
        return Refusal{QString::fromLatin1(kErrorInvalidArgs),
                       QStringLiteral("no control %1 to step; the controls are %2")
                           .arg(control, steppableWords())};
    if (auto refusal = refuseWhileDisconnected())
        return refusal;
    const ControlId id = property->control;
    TTrackBar *bar = slider(indexOf(id));
    // Raising the level is toward the minimum on volume, bass, treble and
    // gain, toward the maximum on left and right.
    const int up = controlLevel(id, bar->minimum()) > controlLevel(id, bar->maximum()) ? -1 : 1;
    // With up at -1, 3 steps from position 10 lead to 7 and -3 steps to 13. Zero steps also picks
    // a direction, but the loop does not run.
    const int direction = steps > 0 ? up : -up;
    // Wider than int, so that -INT_MIN steps is a count as well.
    const long long count = steps < 0 ? -static_cast<long long>(steps) : steps;
    // Leaving at the range end also keeps a huge count from looping on without effect.
    for (long long taken = 0; taken < count; ++taken) {
        const int next = bar->position() + direction;
        if (next < bar->minimum() || next > bar->maximum())
            break;
        bar->setPosition(next);
    }
    return std::nullopt;
}

void RemoteControl::activate()
{
    // A box of the start (or any other) holds the window up: the box is
    // what the user has to answer, and the window shows once it is done.
    if (QWidget *box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
        return;
    }
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (m_form.isMinimized())
        m_form.setWindowState((m_form.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_form.show();
    m_form.raise();
    m_form.activateWindow();
}

void RemoteControl::emitChanges()
{
    const QVariantMap now = state();
    QVariantMap differences;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        // A value that moved and came back before the timer fired, say 10 to 12 to 10, is not
        // reported.
        if (m_shown.value(it.key()) != it.value())
            differences.insert(it.key(), it.value());
    }
    // Stored before the signal goes out, so a receiver that causes another comparison does not get
    // the same differences again.
    m_shown = now;
    if (!differences.isEmpty())
        emit changed(differences);
}
