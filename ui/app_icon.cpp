#include "app_icon.h"

#include "app_info.h"

#include <QDirIterator>

QIcon appIcon()
{
    QIcon icon;
    const QString prefix = QStringLiteral(":/icons/" SONVARO_APP_ID "-");
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(prefix) && path.endsWith(QLatin1String(".png")))
            icon.addFile(path);
    }
    return icon;
}
