#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QSet>

// One panel of the status bar: a QLabel that keeps the finished picture of
// each text it has shown, so that a slider moving back and forth repaints
// its panel with a copy instead of laying out and drawing the text again.
// The picture is made by QLabel's own painting, after the frame that showed
// the text a second time, so it never delays a frame or what a handler sends.
class TStatusPanel : public QLabel
{
    Q_OBJECT

public:
    explicit TStatusPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct PictureState
    {
        bool active = false;
        bool enabled = false;
        qreal ratio = 0;
        bool operator==(const PictureState &other) const;
    };

    void checkPictureState();
    void makePicture();
    void forgetPictures();

    QHash<QString, QImage> m_pictures;
    QSet<QString> m_seen;
    PictureState m_pictureState;
    bool m_pictureRequested = false;
    bool m_drawingPicture = false;
};
