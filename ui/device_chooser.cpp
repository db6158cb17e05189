#include "ui/device_chooser.h"

#include "ui_DeviceChooser.h"

#include "ui/app_icon.h"

#include <QHeaderView>
#include <QLayout>
#include <QLoggingCategory>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

// What the chooser showed and what was tried, for a user tracing why a
// device was not taken.
Q_LOGGING_CATEGORY(lcChooser, "sonvaro.chooser", QtInfoMsg)

namespace {

// For tests of the whole program only: the answers the chooser gives itself,
// one each time it waits for the user, through its own buttons:
// "pick:NAME" selects the listed device NAME and presses Use, "type:PATH"
// types PATH and presses Use, "give-up" presses Give up.
const char *const kTestAnswers = "SONVARO_TEST_CHOOSER_ANSWERS";

}  // namespace

DeviceChooser::DeviceChooser(DeviceChooserModel &choice, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DeviceChooser>())
    , m_choice(choice)
    , m_testAnswers(qEnvironmentVariable(kTestAnswers).split(QLatin1Char(';'), Qt::SkipEmptyParts))
{
    ui->setupUi(this);
    setWindowIcon(appIcon());
    QFont emphasis = ui->failureLabel->font();
    emphasis.setBold(true);
    ui->failureLabel->setFont(emphasis);
    fillDevices();
    ui->pathEdit->setText(m_choice.initialPath());
    showFailure();
    initConnections();
    if (ui->devicesList->currentItem())
        ui->devicesList->setFocus();
    else
        ui->pathEdit->setFocus();
}

DeviceChooser::~DeviceChooser() = default;

void DeviceChooser::initConnections()
{
    connect(ui->devicesList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            ui->pathEdit->setText(item->text(0));
    });
    connect(ui->useButton, &QPushButton::clicked, this, &DeviceChooser::useTypedDevice);
    connect(ui->giveUpButton, &QPushButton::clicked, this, &QDialog::reject);
}

void DeviceChooser::fillDevices()
{
    for (const PortListing &port : m_choice.ports()) {
        auto *item = new QTreeWidgetItem(
            ui->devicesList, {m_choice.shownName(port), port.manufacturer, port.description,
                              port.stableName.isEmpty() ? QString() : port.device});
        item->setToolTip(0, item->text(0));
    }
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
        int widest = header->sectionSizeHint(column);
        for (int row = 0; row < ui->devicesList->topLevelItemCount(); ++row)
            widest = std::max(
                widest, metrics.horizontalAdvance(ui->devicesList->topLevelItem(row)->text(column))
                            + kCellPadding);
        columns += widest;
    }
    const QMargins margins = layout()->contentsMargins();
    const int frame = margins.left() + margins.right() + 2 * ui->devicesList->frameWidth()
                      + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QScreen *screen = this->screen();
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : columns + frame;
    resize(std::clamp(columns + frame, width(), std::max(width(), room)), height());
    const int row = m_choice.preselectedRow();
    if (row >= 0)
        ui->devicesList->setCurrentItem(ui->devicesList->topLevelItem(row));
}

void DeviceChooser::showFailure()
{
    const QString text = m_choice.failureText();
    ui->failureLabel->setText(text);
    ui->failureLabel->setAccessibleDescription(text);
    ui->failureLabel->setVisible(!text.isEmpty());
}

void DeviceChooser::useTypedDevice()
{
    qCDebug(lcChooser).noquote() << "trying" << ui->pathEdit->text();
    if (m_choice.use(ui->pathEdit->text())) {
        qCDebug(lcChooser).noquote() << "opened" << m_choice.chosen();
        accept();
        return;
    }
    showFailure();
    qCDebug(lcChooser).noquote() << "failure:" << ui->failureLabel->text();
    // So the user can type another path straight away.
    ui->pathEdit->setFocus();
    ui->pathEdit->selectAll();
    if (!m_testAnswers.isEmpty())
        QTimer::singleShot(0, this, &DeviceChooser::answerForTest);
}

void DeviceChooser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    traceShown();
    if (!m_testAnswers.isEmpty())
        QTimer::singleShot(0, this, &DeviceChooser::answerForTest);
}

void DeviceChooser::traceShown() const
{
    if (!lcChooser().isDebugEnabled())
        return;
    qCDebug(lcChooser).noquote() << "shown, path:" << ui->pathEdit->text();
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

void DeviceChooser::answerForTest()
{
    if (m_testAnswers.isEmpty())
        return;
    const QString answer = m_testAnswers.takeFirst();
    if (answer == QLatin1String("give-up")) {
        ui->giveUpButton->click();
        return;
    }
    if (answer.startsWith(QLatin1String("pick:"))) {
        const QList<QTreeWidgetItem *> found =
            ui->devicesList->findItems(answer.mid(5), Qt::MatchExactly, 0);
        if (found.isEmpty()) {
            qCWarning(lcChooser).noquote() << "test answer" << answer << "names no listed device";
            return;
        }
        ui->devicesList->setCurrentItem(found.constFirst());
    } else if (answer.startsWith(QLatin1String("type:"))) {
        ui->pathEdit->setText(answer.mid(5));
    }
    ui->useButton->click();
}
