// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "filename/file_name.h"

namespace {

// Stands for byte 0x80, the lowest that can need escaping; 0xE9 becomes 0xDC80 + 0x69 = U+DCE9.
constexpr char16_t kEscapeBase = 0xDC80;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at bytes[i], or 0. Overlong forms,
// surrogates and code points past U+10FFFF are not valid.
int validSequenceLength(const QByteArray &bytes, qsizetype i)
{
    // Reads relative to i without a bounds check, so each branch compares left with the length it
    // needs before looking past the lead byte.
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[i + k]); };
    const qsizetype left = bytes.size() - i;
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to 0, as does a
    // stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(at(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(at(1)) || !isContinuation(at(2)))
            return 0;
        if (lead == 0xE0 && at(1) < 0xA0)
            return 0;  // overlong
        if (lead == 0xED && at(1) >= 0xA0)
            return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(at(1)) || !isContinuation(at(2)) || !isContinuation(at(3)))
            return 0;
        if (lead == 0xF0 && at(1) < 0x90)
            return 0;  // overlong
        if (lead == 0xF4 && at(1) >= 0x90)
            return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

// A low surrogate after a high one is half of a real character (U+10080
// is D800 DC80), not an escaped byte.
bool isEscapedByte(const QString &name, qsizetype i)
{
    const char16_t unit = name.at(i).unicode();
    return unit >= kEscapeBase && unit <= kEscapeBase + 0x7F
           && !(i > 0 && name.at(i - 1).isHighSurrogate());
}

}  // namespace

QString fileNameFromBytes(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int length = validSequenceLength(bytes, i);
        if (length == 0) {
            // ASCII has length 1, so the byte here is at least 0x80 and the subtraction cannot go
            // negative. Only this byte is escaped; the scan resumes at the next one, which may
            // begin a valid sequence.
            name.append(
                QChar(char16_t(kEscapeBase + (static_cast<unsigned char>(bytes[i]) - 0x80))));
            ++i;
            continue;
        }
        name.append(QString::fromUtf8(bytes.constData() + i, length));
        i += length;
    }
    return name;
}

QByteArray fileNameBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    // Ordinary text is encoded a whole run at a time, so both halves of a surrogate pair reach
    // toUtf8() together. Between two adjacent escapes the run is empty and adds nothing.
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes.append(QStringView(name).mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscapedByte(name, i))
            continue;
        const char16_t unit = name.at(i).unicode();
        flushRun(i);
        bytes.append(static_cast<char>(0x80 + (unit - kEscapeBase)));
        runStart = i + 1;
    }
    // The text after the last escape, or the whole name when it has none.
    flushRun(name.size());
    return bytes;
}

QString displayFileName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        if (isEscapedByte(name, i))
            shown +=
                QStringLiteral("\\x%1").arg(0x80 + (unit - kEscapeBase), 2, 16, QLatin1Char('0'));
        // A terminal would act on a control byte (ESC starts a sequence)
        // instead of showing it.
        else if (unit < 0x20 || unit == 0x7f)
            shown += QStringLiteral("\\x%1").arg(unit, 2, 16, QLatin1Char('0'));
        // The C1 controls are characters of their own, which some terminals
        // act on as well (U+009B begins a sequence).
        else if (unit >= 0x80 && unit < 0xa0)
            shown += QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
        else
            shown += name.at(i);
    }
    return shown;
}

std::string displayBytes(const std::string &bytes)
{
    return displayFileName(fileNameFromBytes(QByteArray::fromStdString(bytes))).toStdString();
}
