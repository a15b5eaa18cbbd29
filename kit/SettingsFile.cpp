#include "kit/SettingsFile.h"

#include "PrivateFiles.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace kit::settingsfile {

namespace {

std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString decoded(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

// A key as QSettings writes it: letters, digits, '_', '-' and '.' as they are, '/' as '\',
// anything else as %XX (or %UXXXX).
void appendKey(const QString& key, QByteArray& out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(ch >> shift) & 0xF];
        }
    }
}

// A value as QSettings' text for it: plain text for text and numbers (read back as text,
// as QSettings reads them), "@ByteArray(...)" for bytes, and "@Variant(...)" (the value in a
// data stream) for everything else.
QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.contains(QChar::Null)) return QLatin1String("@String(") + text + ')';
        return text.startsWith('@') ? '@' + text : text;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + ')';
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString();
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: {
        const bool dateTime = value.typeId() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes.constData(), bytes.size()) + ')';
    }
    }
}

// The value text escaped as QSettings reads it: control characters as escapes, quoted when
// it holds ';', ',' or '=' or starts or ends with a space; text as UTF-8, the bytes of
// "@ByteArray(", "@Variant(" and "@DateTime(" as they are, those above 0x7e escaped.
void appendValue(const QString& text, QByteArray& out)
{
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")) ||
                        text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    bool quoted = false;
    bool escapeNextIfHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const ushort ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=') quoted = true;
        const bool hexDigit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (escapeNextIfHexDigit && hexDigit) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case '\0': out += "\\0"; escapeNextIfHexDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else if (utf8) {
                // A character outside the basic plane is two halves, encoded together.
                const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                out += QStringView(text).mid(i, pair ? 2 : 1).toUtf8();
                if (pair) ++i;
            } else {
                out += char(ch);
            }
        }
    }
    if (quoted || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A list of other than one value as its values' texts, ", " between them ("@Invalid()" for
// none); anything else as its text.
void appendValueOrList(const QVariant& value, QByteArray& out)
{
    const bool list = value.typeId() == QMetaType::QStringList ||
                      (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) return appendValue(valueText(value), out);
    const QVariantList items = value.toList();
    if (items.isEmpty()) out += "@Invalid()";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        appendValue(valueText(items.at(i)), out);
    }
}

} // namespace

bool read(const QString& path, QVariantMap* values, QString* why)
{
    values->clear();
    const QFileInfo info(path);
    // A folder that is not there holds no settings; it is made when they are first written.
    struct stat folderStat {};
    if (::lstat(encoded(info.path()).c_str(), &folderStat) != 0 && errno == ENOENT) return true;
    const privatefiles::PrivateDirectory folder(encoded(info.path()));
    if (!folder.isOpen()) {
        *why = decoded(folder.error());
        return false;
    }
    // The file itself, never what a link at its name points to.
    const int fd = ::openat(folder.fd(), encoded(info.fileName()).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return true;
        *why = error == ELOOP ? path + " is a link" : path + " cannot be read: " + decoded(std::strerror(error));
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        *why = path + " is not a file";
        return false;
    }
    // Read by its name: the folder is the user's alone, so the name still holds the file
    // that was looked at.
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) values->insert(key, settings.value(key));
    if (settings.status() != QSettings::NoError) {
        *why = path + " cannot be read";
        return false;
    }
    return true;
}

QByteArray encode(const QVariantMap& values)
{
    // Section by section, in the order of their names; a key's section is what comes before
    // its first '/'.
    std::map<QString, QVariantMap> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf('/');
        if (slash < 0) sections[QString()].insert(it.key(), it.value());
        else sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (const auto& [name, entries] : sections) {
        QByteArray section;
        appendKey(name, section);
        if (section.isEmpty()) section = "[General]";
        else if (section.compare("general", Qt::CaseInsensitive) == 0) section = "[%General]";
        else section = '[' + section + ']';
        if (!out.isEmpty()) out += '\n';
        out += section + '\n';
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            appendKey(it.key(), out);
            out += '=';
            appendValueOrList(it.value(), out);
            out += '\n';
        }
    }
    return out;
}

bool write(const QString& path, const QVariantMap& values, QString* why)
{
    const QByteArray bytes = encode(values);
    std::string reason;
    if (privatefiles::writePrivateFile(encoded(path), bytes.constData(), size_t(bytes.size()), &reason)) return true;
    *why = decoded(reason);
    return false;
}

} // namespace kit::settingsfile
