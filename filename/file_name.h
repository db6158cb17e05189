#pragma once

#include <QByteArray>
#include <QString>

// A file name on Linux is bytes, in no particular encoding. Qt decodes them
// as UTF-8 and replaces what does not decode, so a folder named "caf\xe9"
// (Latin-1) would come back as another name. These keep every byte: each
// byte of a sequence that is not valid UTF-8 is held as the lone surrogate
// U+DC80 + byte, which no valid UTF-8 decodes to, and given back as that
// byte.

QString fileNameFromBytes(const QByteArray &bytes);
QByteArray fileNameBytes(const QString &name);

// The name for a message: as it is where it is valid UTF-8, with each other
// byte written as \xNN.
QString displayFileName(const QString &name);
