/*
 * Turns file-name bytes into a QString and back without losing any byte. validSequence() checks
 * the UTF-8 sequence at each position. decodeFileName() passes runs of valid bytes through
 * fromUtf8 and maps each byte that starts no valid sequence to a lone low surrogate.
 * encodeFileName() finds those surrogates and writes their bytes back between UTF-8 runs.
 * fileExists() calls stat on the encoded bytes.
 */
#include "FileNames.h"

#include <sys/stat.h>

namespace kit {

namespace {

// ASCII bytes are always valid, so escaped bytes are 0x80..0xFF and land in U+DC80..U+DCFF; a lone
// 0xE9 becomes U+DCE9.
constexpr char16_t kEscapeBase = 0xDC00;   // + the byte (0x80..0xFF)

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at bytes[i], or 0 when none starts there.
int validSequence(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return 1;
    int length = 0;
    // Narrowing the second byte rejects overlong forms and surrogates: after E0 it must be A0..BF,
    // so the overlong E0 80 80 gives 0.
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;            // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;           // up to U+10FFFF
    else return 0;
    // A sequence cut off at the end gives 0, so its lead byte is escaped; the continuation bytes
    // that follow are then escaped one by one, since 0x80..0xBF never leads.
    if (i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high) return 0;
    for (int k = 2; k < length; ++k)
        if (!continuation(at(i + k))) return 0;
    return length;
}

} // namespace

QString decodeFileName(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype run = 0;   // start of the valid run not yet decoded
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = validSequence(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // The pending valid run is flushed first so the escape keeps its place among the bytes.
        name += QString::fromUtf8(bytes.constData() + run, i - run);
        name += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
        run = ++i;
    }
    name += QString::fromUtf8(bytes.constData() + run, bytes.size() - run);
    return name;
}

QByteArray encodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool escaped = c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
                             !(i > 0 && name[i - 1].isHighSurrogate());
        if (!escaped) continue;
        bytes += QStringView(name).mid(run, i - run).toUtf8();
        bytes += char(c - kEscapeBase);
        run = i + 1;
    }
    bytes += QStringView(name).mid(run).toUtf8();
    return bytes;
}

bool fileExists(const QString& path)
{
    struct stat st {};
    // An empty path answers false without calling stat.
    return !path.isEmpty() && ::stat(encodeFileName(path).constData(), &st) == 0;
}

} // namespace kit
