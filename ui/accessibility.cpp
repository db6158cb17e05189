// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/accessibility.h"

#include "protocol/controls.h"
#include "ui/connection_tooltips.h"

#include "ui/controls/tedit.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <cmath>

namespace {

// The slider's row of the control table, or nullptr for a slider it lacks.
const ControlInfo *sliderInfo(const QObject *slider)
{
    const ControlInfo *row = findControlByFormName(slider->objectName().toStdString());
    return row && row->kind == ControlKind::Slider ? row : nullptr;
}

const char *const kPanelRoles[] = {"Connection", "Volume", "Bass", "Treble"};

// Levels in the unit the window shows beside the slider (dB, or steps for
// left and right), so that a screen reader speaks "-20" where the scale reads
// "-20 dB", with the decimals the minimum step needs. The text with its unit
// and sign is also the description, which is spoken whole on focus.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SliderAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Slider)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        const ControlInfo *row = sliderInfo(slider());
        if ((t == QAccessible::Value || t == QAccessible::Description) && row)
            return QString::fromStdString(controlLevelText(row->id, slider()->position()));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override
    {
        const ControlInfo *row = sliderInfo(slider());
        return row ? controlLevel(row->id, slider()->position()) : double(slider()->position());
    }

    // Through the slider's own setter, so the handler runs and the byte goes
    // out as for any other change; a level between two positions takes the
    // nearer one. A locked slider is not moved: the link is closed then.
    void setCurrentValue(const QVariant &value) override
    {
        bool ok = false;
        const double level = value.toDouble(&ok);
        if (!ok || !std::isfinite(level) || !slider()->isEnabled())
            return;
        const ControlInfo *row = sliderInfo(slider());
        slider()->setPosition(row ? controlPositionForLevel(row->id, level) : qRound(level));
    }

    QVariant maximumValue() const override
    {
        const ControlInfo *row = sliderInfo(slider());
        return row ? controlMaximumLevel(row->id) : double(slider()->maximum());
    }

    QVariant minimumValue() const override
    {
        const ControlInfo *row = sliderInfo(slider());
        return row ? controlMinimumLevel(row->id) : double(slider()->minimum());
    }

    QVariant minimumStepSize() const override
    {
        const ControlInfo *row = sliderInfo(slider());
        return row ? controlLevelStep(row->id) : double(slider()->singleStep());
    }

private:
    TTrackBar *slider() const { return static_cast<TTrackBar *>(object()); }
};

// TRadioButton is not auto-exclusive (the program may uncheck it), which is
// what Qt goes by to call a button a radio button.
class RadioAccessible : public QAccessibleWidget
{
public:
    explicit RadioAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::RadioButton)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    TRadioButton *button() const { return static_cast<TRadioButton *>(object()); }
};

// What a line edit tells: editable text, its text as the value. Until it is
// shown the field has no line edit of its own to ask.
class EditAccessible : public QAccessibleWidget
{
public:
    explicit EditAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::EditableText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        return s;
    }

private:
    TEdit *edit() const { return static_cast<TEdit *>(object()); }
};

// One panel of the status bar. The panels are the bar's to draw, so they are
// described from the bar's own API rather than from widgets it may not have.
class StatusPanelAccessible : public QAccessibleInterface
{
public:
    StatusPanelAccessible(TStatusBar *bar, int index)
        : m_bar(bar)
        , m_index(index)
    {
    }

    bool isValid() const override { return m_bar && m_index < m_bar->panelCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        QAccessibleInterface *bar = parent();
        return bar ? bar->window() : nullptr;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_bar ? QAccessible::queryAccessibleInterface(m_bar.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!m_bar)
            return QString();
        switch (t) {
        case QAccessible::Name: return m_bar->panelText(m_index);
        case QAccessible::Description:
            return m_index < int(std::size(kPanelRoles))
                       ? QStringLiteral("%1 status").arg(QLatin1String(kPanelRoles[m_index]))
                       : QString();
        case QAccessible::Help: return panelToolTip(m_bar, m_index);
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_bar)
            return QRect();
        const QRect r = m_bar->panelGeometry(m_index);
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }

private:
    QPointer<TStatusBar> m_bar;
    int m_index;
};

class StatusBarAccessible : public QAccessibleWidget
{
public:
    explicit StatusBarAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StatusBar)
    {
    }
    ~StatusBarAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_panelIds))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->panelCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        while (m_panelIds.size() <= index) {
            auto *panel = new StatusPanelAccessible(bar(), int(m_panelIds.size()));
            m_panelIds.append(QAccessible::registerAccessibleInterface(panel));
        }
        return QAccessible::accessibleInterface(m_panelIds.at(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < m_panelIds.size(); ++i) {
            if (QAccessible::accessibleInterface(m_panelIds.at(i)) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *panel = child(i);
            if (panel->rect().contains(x, y))
                return panel;
        }
        return nullptr;
    }

private:
    TStatusBar *bar() const { return static_cast<TStatusBar *>(object()); }

    mutable QList<QAccessible::Id> m_panelIds;
};

QAccessibleInterface *panelAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TTrackBar"))
        return new SliderAccessible(widget);
    if (className == QLatin1String("TRadioButton"))
        return new RadioAccessible(widget);
    if (className == QLatin1String("TEdit"))
        return new EditAccessible(widget);
    if (className == QLatin1String("TStatusBar"))
        return new StatusBarAccessible(widget);
    return nullptr;
}

}  // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(panelAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void setUpAccessibility(const std::array<QWidget *, kControlCount> &controls)
{
    for (const ControlInfo &row : controlTable()) {
        if (row.kind == ControlKind::Slider)
            controls[static_cast<std::size_t>(row.id)]->setAccessibleName(
                QString::fromLatin1(row.name));
    }
}
