// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/remote_box.h"

#include "web/panel_web_remote.h"
#include "web/qr_code.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Black on white with the four-module quiet zone readers need, whatever the
// desktop's colours, at whole pixels per module so it stays sharp.
QPixmap qrPixmap(const QString &text)
{
    const QrCode code = makeQrCode(text.toStdString());
    // A width of 0 means there is no code to draw; the null pixmap leaves the label empty.
    if (code.width == 0)
        return {};
    constexpr int kQuiet = 4;
    constexpr int kScale = 5;
    // The quiet zone counts on both sides: a code 25 modules wide gives (25 + 8) * 5 = 165 pixels.
    const int side = (code.width + 2 * kQuiet) * kScale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            // Only dark modules are painted, the fill having made the rest white; module (0, 0)
            // starts at pixel (20, 20), just inside the quiet zone.
            if (code.isDark(x, y))
                painter.fillRect((x + kQuiet) * kScale, (y + kQuiet) * kScale, kScale, kScale,
                                 Qt::black);
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

// The widgets are owned through Qt's parent links, while the remote is only referred to and must
// outlive the box. Clicks go to the remote, and its stateChanged brings showState back to refresh
// the widgets, so the box holds no on/off state of its own.
RemoteBox::RemoteBox(PanelWebRemote &remote, QWidget *parent)
    : QDialog(parent)
    , m_remote(remote)
    , m_on(new QCheckBox(QStringLiteral("&Web remote on"), this))
    , m_port(new QSpinBox(this))
    , m_address(new QLabel(this))
    , m_qr(new QLabel(this))
    , m_problem(new QLabel(this))
    , m_phones(new QLabel(this))
    , m_renew(new QPushButton(QStringLiteral("Re&new code"), this))
{
    setObjectName(QStringLiteral("RemoteBox"));
    setWindowTitle(QStringLiteral("Web remote"));
    m_on->setObjectName(QStringLiteral("RemoteOn"));
    m_port->setObjectName(QStringLiteral("RemotePort"));
    m_port->setRange(0, 65535);
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_address->setObjectName(QStringLiteral("RemoteAddress"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_qr->setObjectName(QStringLiteral("RemoteQrCode"));
    m_qr->setAccessibleName(QStringLiteral("QR code of the address"));
    m_problem->setObjectName(QStringLiteral("RemoteProblem"));
    m_problem->setWordWrap(true);
    m_renew->setObjectName(QStringLiteral("RemoteRenew"));

    auto *note =
        new QLabel(QStringLiteral("Plain HTTP: anyone on the same network who has the address, "
                                  "code included, can set the levels. Renew the code to shut out "
                                  "every phone that has it."),
                   this);
    note->setWordWrap(true);
    auto *form = new QFormLayout;
    auto *portLabel = new QLabel(QStringLiteral("&Port:"), this);
    portLabel->setBuddy(m_port);
    form->addRow(portLabel, m_port);
    form->addRow(QStringLiteral("Address:"), m_address);
    form->addRow(QStringLiteral("Phones:"), m_phones);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // With ActionRole a click emits neither accepted nor rejected, so the box stays open and can
    // show the new code.
    buttons->addButton(m_renew, QDialogButtonBox::ActionRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_on);
    layout->addLayout(form);
    layout->addWidget(m_qr, 0, Qt::AlignHCenter);
    layout->addWidget(m_problem);
    layout->addWidget(note);
    layout->addWidget(buttons);

    // clicked comes from the user's action and not from the setChecked in showState, so a refresh
    // cannot switch the remote again.
    connect(m_on, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            m_remote.switchOn(m_port->value());
        else
            m_remote.switchOff();
    });
    connect(m_renew, &QPushButton::clicked, &m_remote, &PanelWebRemote::renewCode);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&m_remote, &PanelWebRemote::stateChanged, this, &RemoteBox::showState);
    // The first fill, since stateChanged tells only of later changes.
    showState();
}

void RemoteBox::showState()
{
    const bool on = m_remote.isOn();
    // The tick follows the remote, not the click: a failed switchOn emits stateChanged too, and
    // the tick the user just set is taken away here.
    m_on->setChecked(on);
    m_port->setValue(m_remote.port());
    // switchOn is what takes up the port, so it can be edited only while the remote is off.
    m_port->setEnabled(!on);
    m_renew->setEnabled(on);
    const QString address = m_remote.address();
    m_address->setText(on ? address : QStringLiteral("(off)"));
    m_qr->setPixmap(on ? qrPixmap(address) : QPixmap());
    m_qr->setVisible(on);
    // Keeps up with phones coming and going, because the remote passes the server's count changes
    // on as stateChanged.
    m_phones->setText(QString::number(m_remote.server().liveConnectionCount()));
    m_problem->setText(m_remote.problem());
    m_problem->setVisible(!m_remote.problem().isEmpty());
    // Comes last, once the QR code and the problem line have been shown or hidden, so that the
    // size suits what is left.
    adjustSize();
}
