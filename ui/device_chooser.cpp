// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/device_chooser.h"

#include "ui_DeviceChooser.h"

#include "ui/app_icon.h"

#include <QHeaderView>
#include <QLayout>
#include <QLoggingCategory>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

// What the chooser showed and what was tried, for a user tracing why a
// device was not taken.
Q_LOGGING_CATEGORY(lcChooser, "sonvaro.chooser", QtInfoMsg)

DeviceChooser::DeviceChooser(DeviceChooserModel &choice, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DeviceChooser>())
    , m_choice(choice)
{
    ui->setupUi(this);
    setWindowIcon(appIcon());
    QFont emphasis = ui->failureLabel->font();
    emphasis.setBold(true);
    ui->failureLabel->setFont(emphasis);
    // Filled before initConnections(), so selecting the preselected row does not write its name
    // into the path field, which starts with initialPath().
    fillDevices();
    ui->pathEdit->setText(m_choice.initialPath());
    showFailure(m_choice.failureText());
    initConnections();
    if (ui->devicesList->currentItem())
        ui->devicesList->setFocus();
    else
        ui->pathEdit->setFocus();
}

// Defined here, where ui_DeviceChooser.h makes Ui::DeviceChooser a complete type, as
// std::unique_ptr needs to delete it.
DeviceChooser::~DeviceChooser() = default;

void DeviceChooser::initConnections()
{
    connect(ui->devicesList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The item is null when no row is current any more; the path then stays as it was.
        if (item)
            ui->pathEdit->setText(item->text(0));
    });
    connect(ui->useButton, &QPushButton::clicked, this, &DeviceChooser::useTypedDevice);
    connect(ui->giveUpButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Appends one row per port, in the order of ports(). The tree owns the items, so clear() deletes
// them. The last column stays blank for a port without a stable name.
void DeviceChooser::addDeviceItems()
{
    for (const PortListing &port : m_choice.ports()) {
        auto *item = new QTreeWidgetItem(
            ui->devicesList, {m_choice.shownName(port), port.manufacturer, port.description,
                              port.stableName.isEmpty() ? QString() : port.device});
        item->setToolTip(0, item->text(0));
    }
}

void DeviceChooser::fillDevices()
{
    addDeviceItems();
    QHeaderView *header = ui->devicesList->header();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    // Wide enough for every column where the screen allows: a by-id name
    // cut short is no use to anyone.
    ensurePolished();
    const QFontMetrics metrics(ui->devicesList->font());
    constexpr int kCellPadding = 16;
    int columns = 0;
    for (int column = 0; column < header->count(); ++column) {
        // A column needs the wider of its header and its longest cell; the padding allows for the
        // space around a cell's text.
        int widest = header->sectionSizeHint(column);
        for (int row = 0; row < ui->devicesList->topLevelItemCount(); ++row)
            widest = std::max(
                widest, metrics.horizontalAdvance(ui->devicesList->topLevelItem(row)->text(column))
                            + kCellPadding);
        columns += widest;
    }
    const QMargins margins = layout()->contentsMargins();
    // Room for the scroll bar is always counted, so that it takes no width from the columns when
    // it appears.
    const int frame = margins.left() + margins.right() + 2 * ui->devicesList->frameWidth()
                      + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QScreen *screen = this->screen();
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : columns + frame;
    // Never narrower than the dialog already is, nor wider than nine tenths of the screen unless
    // it already was. With a width of 500 and a room of 1728, a need of 300 gives 500, 900 gives
    // 900 and 2000 gives 1728. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp requires.
    resize(std::clamp(columns + frame, width(), std::max(width(), room)), height());
    const int row = m_choice.preselectedRow();
    if (row >= 0)
        ui->devicesList->setCurrentItem(ui->devicesList->topLevelItem(row));
}

// Brings the rows and the failure text up to date while the dialog is open, leaving the path field
// as it is.
void DeviceChooser::followDevices()
{
    const QString typed = ui->pathEdit->text();
    if (m_choice.relist()) {
        const QTreeWidgetItem *current = ui->devicesList->currentItem();
        // Copied as text, since clear() below deletes the item.
        const QString selected = current ? current->text(0) : QString();
        // A new current row would write its name over what the user typed.
        const QSignalBlocker quiet(ui->devicesList);
        ui->devicesList->clear();
        addDeviceItems();
        // The device in the path field is the user's choice, selected or
        // typed: its row is selected again, and so is it when it comes back.
        QTreeWidgetItem *again = nullptr;
        // The typed path goes first, and the first match wins. If the path names one listed device
        // and another row was selected, the path's row is taken; if the path is not listed, the
        // old selection is kept where it still exists.
        for (const QString &name : {typed, selected}) {
            const QList<QTreeWidgetItem *> found =
                ui->devicesList->findItems(name, Qt::MatchExactly, 0);
            if (!name.isEmpty() && !found.isEmpty() && !again)
                again = found.constFirst();
        }
        // With no match this is null, which leaves no row current.
        ui->devicesList->setCurrentItem(again);
        qCDebug(lcChooser).noquote() << "devices now:" << ui->devicesList->topLevelItemCount();
    }
    // Asked even when the list did not change, and shown only if it differs, so repeated calls
    // neither touch the label nor fill the log.
    const QString text = m_choice.failureTextFor(typed);
    if (text != ui->failureLabel->text()) {
        showFailure(text);
        qCDebug(lcChooser).noquote() << "failure:" << text;
    }
}

void DeviceChooser::showFailure(const QString &text)
{
    ui->failureLabel->setText(text);
    ui->failureLabel->setAccessibleDescription(text);
    ui->failureLabel->setVisible(!text.isEmpty());
}

// Tries what the path field holds, not the current row, so a path missing from the list works too.
// Success closes the dialog as accepted; failure keeps it open with the reason shown.
void DeviceChooser::useTypedDevice()
{
    qCDebug(lcChooser).noquote() << "trying" << ui->pathEdit->text();
    if (m_choice.use(ui->pathEdit->text())) {
        qCDebug(lcChooser).noquote() << "opened" << m_choice.chosen();
        accept();
        return;
    }
    showFailure(m_choice.failureText());
    qCDebug(lcChooser).noquote() << "failure:" << ui->failureLabel->text();
    // So the user can type another path straight away.
    ui->pathEdit->setFocus();
    ui->pathEdit->selectAll();
}

void DeviceChooser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    traceShown();
}

void DeviceChooser::traceShown() const
{
    // Debug output is off by default for this category, so the walk over all rows is skipped
    // unless logging rules turn it on.
    if (!lcChooser().isDebugEnabled())
        return;
    qCDebug(lcChooser).noquote() << "shown, path:" << ui->pathEdit->text();
    // isHidden() reflects what showFailure() set on the label itself, whether or not the dialog is
    // on screen.
    if (!ui->failureLabel->isHidden())
        qCDebug(lcChooser).noquote() << "failure:" << ui->failureLabel->text();
    for (int row = 0; row < ui->devicesList->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = ui->devicesList->topLevelItem(row);
        QStringList columns;
        for (int column = 0; column < item->columnCount(); ++column)
            columns << item->text(column);
        qCDebug(lcChooser).noquote()
            << (item == ui->devicesList->currentItem() ? "device (selected):" : "device:")
            << columns.join(QStringLiteral(" | "));
    }
}
