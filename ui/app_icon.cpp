#include "app_icon.h"

#include "app_info.h"

#include <QDirIterator>
#include <QIconEngine>

#include <memory>
#include <optional>

namespace {

QStringList iconFiles()
{
    QStringList files;
    const QString prefix = QStringLiteral(":/icons/" SONVARO_APP_ID "-");
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(prefix) && path.endsWith(QLatin1String(".png")))
            files.append(path);
    }
    return files;
}

// Decoding every size costs a noticeable share of the start, and on a
// platform that never shows a window icon nobody asks for one. The pictures
// are loaded at the first question and answer everything from then on.
class DeferredIconEngine : public QIconEngine
{
public:
    explicit DeferredIconEngine(const QStringList &files)
        : m_files(files)
        , m_icon(std::make_shared<std::optional<QIcon>>())
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return m_files.isEmpty(); }
    QString key() const override { return QStringLiteral("SonvaroDeferredIconEngine"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon &icon()
    {
        if (!*m_icon) {
            QIcon loaded;
            for (const QString &file : m_files)
                loaded.addFile(file);
            *m_icon = loaded;
        }
        return **m_icon;
    }

    QStringList m_files;
    // Shared with clones, so the pictures are decoded once.
    std::shared_ptr<std::optional<QIcon>> m_icon;
};

} // namespace

QIcon appIcon()
{
    return QIcon(new DeferredIconEngine(iconFiles()));
}
