#pragma once
// File names are bytes. Qt's own conversions (QFile::decodeName and encodeName, and so every
// QFile, QFileInfo and QUrl::toEncoded) turn the bytes of a name that is not UTF-8 into
// U+FFFD and cannot find the file again. These two keep every byte: valid UTF-8 decodes as
// usual, and each byte of an invalid sequence becomes the lone surrogate U+DC80 + (byte -
// 0x80), which encodeFileName() turns back into that byte. A name decoded here opens only
// through its encoded bytes (::open, then QFile::open on the descriptor); in memory a QString
// or a file QUrl (QUrl::fromLocalFile, toLocalFile) carries it unchanged.
#include <QByteArray>
#include <QString>

namespace kit {

QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);

// Whether something is at the path (links followed).
bool fileExists(const QString& path);

} // namespace kit
