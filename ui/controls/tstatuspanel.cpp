#include "tstatuspanel.h"

#include <QPainter>
#include <QPaintEvent>

namespace {

// A panel shows a few dozen texts (one per slider position); the bound only
// keeps texts that never repeat from growing the store.
constexpr int kMaxPictures = 128;

} // namespace

TStatusPanel::TStatusPanel(QWidget *parent)
    : QLabel(parent)
{
}

bool TStatusPanel::PictureState::operator==(const PictureState &other) const
{
    return active == other.active && enabled == other.enabled && ratio == other.ratio;
}

void TStatusPanel::checkPictureState()
{
    // The palette's colour group follows the window's activation and the
    // enabled state; the device pixel ratio follows the screen. Pictures of
    // another state are of no further use.
    const PictureState state {isActiveWindow(), isEnabled(), devicePixelRatioF()};
    if (state == m_pictureState)
        return;
    forgetPictures();
    m_pictureState = state;
}

void TStatusPanel::paintEvent(QPaintEvent *event)
{
    if (!m_drawingPicture) {
        checkPictureState();
        const QString key = text();
        const auto found = m_pictures.constFind(key);
        if (found != m_pictures.constEnd()) {
            QPainter painter(this);
            painter.drawImage(QPoint(0, 0), *found);
            return;
        }
        // Only a text shown again gets a picture, so the first frame and a
        // slider's first sweep cost nothing extra. A widget cannot be
        // rendered inside its own paint event: it is made afterwards.
        if (m_seen.contains(key)) {
            if (!m_pictureRequested) {
                m_pictureRequested = true;
                QMetaObject::invokeMethod(this, &TStatusPanel::makePicture, Qt::QueuedConnection);
            }
        } else {
            if (m_seen.size() >= kMaxPictures)
                m_seen.clear();
            m_seen.insert(key);
        }
    }
    QLabel::paintEvent(event);
}

void TStatusPanel::makePicture()
{
    m_pictureRequested = false;
    checkPictureState();
    const QString key = text();
    if (m_pictures.contains(key) || size().isEmpty())
        return;
    if (m_pictures.size() >= kMaxPictures)
        m_pictures.clear();
    const qreal ratio = devicePixelRatioF();
    QImage picture(size() * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    m_drawingPicture = true;
    // Through the parent, so that whatever the bar's style paints under the
    // panel is in the picture too.
    if (QWidget *under = parentWidget())
        under->render(&picture, QPoint(), QRegion(geometry()),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    else
        render(&picture, QPoint(), QRegion(rect()), QWidget::DrawWindowBackground);
    m_drawingPicture = false;
    m_pictures.insert(key, picture);
}

void TStatusPanel::changeEvent(QEvent *event)
{
    // Font, palette, style, enabled state, language: any of them may draw
    // the same text differently.
    forgetPictures();
    QLabel::changeEvent(event);
}

void TStatusPanel::resizeEvent(QResizeEvent *event)
{
    forgetPictures();
    QLabel::resizeEvent(event);
}

void TStatusPanel::forgetPictures()
{
    m_pictures.clear();
    m_seen.clear();
}
