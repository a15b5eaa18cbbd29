#pragma once
// The file the user defaults are kept in: an INI file as QSettings writes it (the format of
// every earlier version, which QSettings still reads), made through the private files
// (base/paths/PrivateFiles.h) like every other file of the program's state. Its folder is a
// checked private folder; it is written whole, 0600, under a new name that is then renamed
// over it; a link at its name is never read or followed, and is replaced when it is
// written. QSettings itself writes nothing: its own saving follows a link at the name.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace kit::settingsfile {

// The values in the file at path into *values (nothing when there is no file). False, with
// *why, when the file or its folder cannot be used (a link, a folder others can change, ...);
// *values is then empty.
bool read(const QString& path, QVariantMap* values, QString* why);

// values as the INI text QSettings reads back to the same values (keys without a '/' in
// [General], "section/key" in [section]).
QByteArray encode(const QVariantMap& values);

// Replaces the file at path with values; false (with *why) when nothing was replaced.
bool write(const QString& path, const QVariantMap& values, QString* why);

} // namespace kit::settingsfile
