// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Any value a bus caller may send for a property, and any property name or
// word: the conversion never crashes, gives only finite numbers, and the
// property found is the one named.

#include "remote/panel_interface.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace PanelInterface;

namespace {

template <typename T>
T take(const std::uint8_t *data, std::size_t size)
{
    T value{};
    std::memcpy(&value, data, std::min(size, sizeof value));
    return value;
}

QVariant variantOf(std::uint8_t kind, const std::uint8_t *data, std::size_t size)
{
    switch (kind % 10) {
    case 0: return take<int>(data, size);
    case 1: return take<unsigned>(data, size);
    case 2: return take<qlonglong>(data, size);
    case 3: return take<qulonglong>(data, size);
    case 4: return take<double>(data, size);
    case 5: return take<short>(data, size);
    case 6: return take<unsigned char>(data, size);
    case 7: return bool(take<unsigned char>(data, size) & 1);
    case 8: return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    default: return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QVariant value = variantOf(data[0], data + 1, size - 1);
    if (const std::optional<double> number = numberValue(value)) {
        if (!std::isfinite(*number))
            std::abort();
    }
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (const Property *property = findProperty(text)) {
        if (text != QLatin1String(property->name))
            std::abort();
        validValuesText(*property);
    }
    if (const Property *property = findPropertyByWord(text)) {
        if (text != QLatin1String(property->word))
            std::abort();
        validValuesText(*property);
    }
    return 0;
}
