#pragma once

#include <QWidget>

// The panel's banner in the top right corner. Drawn rather than loaded, so
// the program carries no image files.
class TImage : public QWidget
{
    Q_OBJECT

public:
    explicit TImage(QWidget *parent = nullptr);

    static QPixmap bannerPixmap(const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;
};
