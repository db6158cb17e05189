#include "app_icon.h"

#include "app_icon_pixels.h"

#include <QIconEngine>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Handing the icon to the window system asks for every size; decoding the
// PNGs for that was a noticeable share of the start, and on a platform that
// shows no window icon nobody asks at all. So the pixels are embedded as they
// come out of decoding, and each size becomes a pixmap the first time it is
// asked for. Anything beyond a drawn size in the normal look (another size,
// a disabled or selected look, painting) goes to a plain QIcon of the same
// pixmaps, so it looks exactly as a QIcon loaded from the files would.
class EmbeddedIconEngine : public QIconEngine
{
public:
    EmbeddedIconEngine()
        : m_made(std::make_shared<Made>())
    {
        m_made->pixmaps.resize(kIconPixelsCount);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (drawnIndex(size, mode, state))
            return size;
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (const auto index = drawnIndex(size, mode, state))
            return drawn(*index);
        return icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (std::size_t i = 0; i < kIconPixelsCount; ++i)
                sizes.append(QSize(kIconPixels[i].size, kIconPixels[i].size));
        }
        return sizes;
    }
    bool isNull() override { return kIconPixelsCount == 0; }
    QString key() const override { return QStringLiteral("SonvaroEmbeddedIconEngine"); }
    QIconEngine *clone() const override { return new EmbeddedIconEngine(*this); }

private:
    static std::optional<std::size_t> drawnIndex(const QSize &size, QIcon::Mode mode, QIcon::State state)
    {
        if (mode != QIcon::Normal || state != QIcon::Off || size.width() != size.height())
            return std::nullopt;
        for (std::size_t i = 0; i < kIconPixelsCount; ++i) {
            if (kIconPixels[i].size == size.width())
                return i;
        }
        return std::nullopt;
    }

    const QPixmap &drawn(std::size_t index)
    {
        QPixmap &pixmap = m_made->pixmaps[index];
        if (pixmap.isNull()) {
            const IconPixels &pixels = kIconPixels[index];
            // Wraps the static array without copying it; fromImage makes the
            // pixmap's own premultiplied copy, as it does for a decoded file.
            const QImage image(reinterpret_cast<const uchar *>(pixels.argb), pixels.size, pixels.size,
                               qsizetype(pixels.size) * 4, QImage::Format_ARGB32);
            pixmap = QPixmap::fromImage(image);
        }
        return pixmap;
    }

    const QIcon &icon()
    {
        if (!m_made->icon) {
            QIcon all;
            for (std::size_t i = 0; i < kIconPixelsCount; ++i)
                all.addPixmap(drawn(i));
            m_made->icon = all;
        }
        return *m_made->icon;
    }

    // Shared with clones, so each size is made once.
    struct Made
    {
        std::vector<QPixmap> pixmaps;
        std::optional<QIcon> icon;
    };
    std::shared_ptr<Made> m_made;
};

} // namespace

QIcon appIcon()
{
    return QIcon(new EmbeddedIconEngine);
}
