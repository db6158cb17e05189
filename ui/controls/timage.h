// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QWidget>

#include <QPixmap>

// The panel's banner in the top right corner: a ready picture, drawn once by
// tools/banner from bannerPixmap() and carried as a resource.
class TImage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBannerWidth = 145;
    static constexpr int kBannerHeight = 33;

    explicit TImage(QWidget *parent = nullptr);

    static QPixmap bannerPixmap(const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_banner;
};
