/*
 * Test helpers that build expected bytes and read back Photoshop documents written by the writer.
 * Reader pulls big-endian integers and four-character keys from a byte vector. parseDocument uses
 * it to walk the header, image resources, layer records and per-channel data into a Document, and
 * splits each record's extra data into mask, Pascal name and tagged blocks through parseExtra. The
 * other readers work from what parseDocument filled in: decodeChannel and decodeComposite expand
 * the stored samples through unpackBits or inflateAll, and decodeComposite needs the
 * imageDataOffset that parseDocument records. parseResources, horizontalResolution and
 * colorLookupProfile pick fields out of the resources and record blocks.
 */
#include "psd_test_support.h"

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace psdtest {

Bytes hex(const std::string& text)
{
    Bytes bytes;
    int nibbles = 0;
    unsigned value = 0;
    // Characters other than hex digits are skipped, so spaces may separate the digits. For
    // example, "0A 1b" gives {0x0A, 0x1B}, and a lone trailing digit is dropped.
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) continue;
        value = value * 16 + static_cast<unsigned>(digit);
        if (++nibbles == 2) {
            bytes.push_back(static_cast<uint8_t>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return bytes;
}

Bytes ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes zeros(size_t count)
{
    return Bytes(count, 0);
}

std::string toHex(const Bytes& bytes)
{
    std::string text;
    // Each "%02X " needs three characters plus the terminator, which fits in four.
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

bool unpackBits(const uint8_t* packed, size_t packedLength, size_t samples, Bytes& out, size_t* used)
{
    size_t i = 0;
    // Samples are appended after whatever out already holds and counted from start, so callers can
    // expand row after row into one vector.
    const size_t start = out.size();
    while (out.size() - start < samples) {
        if (i >= packedLength) return false;
        // Run-length coding: header n ≥ 0 copies the next n + 1 bytes; a negative header repeats
        // the next byte 1 - n times; -128 is skipped. For example, 0xFD (-3) repeats its byte 4
        // times.
        const int header = static_cast<int8_t>(packed[i++]);
        if (header >= 0) {
            const size_t count = static_cast<size_t>(header) + 1;
            if (i + count > packedLength) return false;
            out.insert(out.end(), packed + i, packed + i + count);
            i += count;
        } else if (header != -128) {
            if (i >= packedLength) return false;
            out.insert(out.end(), static_cast<size_t>(1 - header), packed[i++]);
        }
    }
    if (used) *used = i;
    // A final run that goes beyond the requested sample count leaves the loop but fails this
    // check.
    return out.size() - start == samples;
}

bool inflateAll(const uint8_t* bytes, size_t length, Bytes& out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<uint8_t*>(bytes);
    stream.avail_in = static_cast<uInt>(length);
    uint8_t buffer[16384];
    int result = Z_OK;
    // Inflation runs through a 16 KiB buffer, appending each filled part, until inflate reports
    // anything other than Z_OK.
    while (result == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    }
    // Succeeds only when the stream ended and no input was left over, so trailing bytes count as
    // failure.
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return complete;
}

uint64_t Reader::u(int length)
{
    uint64_t value = 0;
    // Big-endian. Bytes past the end read as zero but still advance position, so callers detect
    // overruns by comparing position with the size. For example, 01 02 gives 258.
    for (int i = 0; i < length; ++i) value = (value << 8) | (position < bytes.size() ? bytes[position] : 0), ++position;
    return value;
}

int64_t Reader::s(int length)
{
    const uint64_t value = u(length);
    const uint64_t sign = 1ull << (length * 8 - 1);
    // Sign-extends through the top bit. For length 2 and 0xFFFE: the xor gives 0x7FFE = 32766, and
    // subtracting 32768 gives -2.
    return static_cast<int64_t>((value ^ sign)) - static_cast<int64_t>(sign);
}

std::string Reader::key(size_t length)
{
    std::string text;
    // Stops at the end of the data, so a key read there comes back shorter.
    for (size_t i = 0; i < length && position < bytes.size(); ++i) text += static_cast<char>(bytes[position++]);
    return text;
}

namespace {

bool parseExtra(Record& record, std::string& problem)
{
    Reader in{record.extra};
    const uint64_t maskLength = in.u(4);
    // The copy is clamped to the bytes present, while skip below still moves by the full stated
    // length.
    record.maskData.assign(record.extra.begin() + 4, record.extra.begin() + 4 + std::min<uint64_t>(maskLength, record.extra.size() - 4));
    in.skip(maskLength);
    in.skip(in.u(4));   // blending ranges
    const size_t nameLength = in.u(1);
    record.pascalName = in.key(nameLength);
    // The name, including its length byte, is padded to a multiple of four: the reader steps back
    // to the length byte and moves forward by the rounded size. For example, a 5-character name
    // takes (5 + 1 + 3) / 4 * 4 = 8 bytes.
    in.position = in.position - nameLength - 1 + ((nameLength + 1 + 3) / 4) * 4;
    // Each block needs at least 12 header bytes (signature, key, length). Its length must be even
    // and fit within the extra data.
    while (in.position + 12 <= record.extra.size()) {
        if (in.key() != "8BIM") {
            problem = "additional information without signature";
            return false;
        }
        const std::string key = in.key();
        const uint64_t length = in.u(4);
        if (length % 2 || in.position + length > record.extra.size()) {
            problem = "block " + key + " has a bad length";
            return false;
        }
        record.blocks.emplace_back(key, Bytes(record.extra.begin() + in.position, record.extra.begin() + in.position + length));
        in.skip(length);
    }
    // Leftover bytes shorter than a block header are rejected, not ignored.
    if (in.position != record.extra.size()) {
        problem = "extra data does not end on a block";
        return false;
    }
    return true;
}

} // namespace

bool parseDocument(const Bytes& file, Document& document, std::string& problem)
{
    Reader in{file};
    // The signature is followed by version 1 and six skipped bytes, then channels, height and
    // width in that order.
    if (in.key() != "8BPS" || in.u(2) != 1) { problem = "bad signature"; return false; }
    in.skip(6);
    document.channels = static_cast<int>(in.u(2));
    document.height = static_cast<uint32_t>(in.u(4));
    document.width = static_cast<uint32_t>(in.u(4));
    // Depth 8 and colour mode 3 are required. If the depth differs, the mode is not read, since
    // the function returns anyway.
    if (in.u(2) != 8 || in.u(2) != 3) { problem = "not 8-bit RGB"; return false; }
    // Skips the colour mode data by its own length.
    in.skip(in.u(4));
    const uint64_t resourcesLength = in.u(4);
    document.resources.assign(file.begin() + in.position, file.begin() + in.position + resourcesLength);
    in.skip(resourcesLength);

    document.layerSectionLength = static_cast<uint32_t>(in.u(4));
    // Both end positions are computed before the lengths' contents are read, so the checks at the
    // end can compare where parsing actually stopped.
    const size_t sectionEnd = in.position + document.layerSectionLength;
    document.layerInfoLength = static_cast<uint32_t>(in.u(4));
    const size_t infoEnd = in.position + document.layerInfoLength;
    document.layerCount = static_cast<int16_t>(in.s(2));
    // A negative count is used by magnitude; its sign is kept in layerCount for the tests.
    const int count = document.layerCount < 0 ? -document.layerCount : document.layerCount;
    for (int i = 0; i < count; ++i) {
        Record record;
        record.top = static_cast<int32_t>(in.s(4));
        record.left = static_cast<int32_t>(in.s(4));
        record.bottom = static_cast<int32_t>(in.s(4));
        record.right = static_cast<int32_t>(in.s(4));
        const uint64_t channels = in.u(2);
        for (uint64_t c = 0; c < channels; ++c) {
            const int16_t id = static_cast<int16_t>(in.s(2));
            record.channels.emplace_back(id, static_cast<uint32_t>(in.u(4)));
        }
        if (in.key() != "8BIM") { problem = "record without blend signature"; return false; }
        record.blendKey = in.key();
        record.opacity = static_cast<int>(in.u(1));
        record.clipping = static_cast<int>(in.u(1));
        record.flags = static_cast<int>(in.u(1));
        in.skip(1);
        const uint64_t extraLength = in.u(4);
        if (in.position + extraLength > file.size()) { problem = "extra data past the end"; return false; }
        record.extra.assign(file.begin() + in.position, file.begin() + in.position + extraLength);
        in.skip(extraLength);
        if (!parseExtra(record, problem)) return false;
        document.records.push_back(std::move(record));
    }
    // Channel data follows all the records, in record order and, within each record, in the order
    // of its channel list.
    for (const Record& record : document.records) {
        std::vector<Bytes> channels;
        for (const auto& [id, length] : record.channels) {
            (void)id;
            if (in.position + length > file.size()) { problem = "channel data past the end"; return false; }
            channels.emplace_back(file.begin() + in.position, file.begin() + in.position + length);
            in.skip(length);
        }
        document.channelData.push_back(std::move(channels));
    }
    // At most one byte may separate the last channel from the end of the layer info; that byte is
    // recorded as padding. Anything more, or running past the end, fails.
    if (in.position > infoEnd || infoEnd - in.position > 1) { problem = "layer info length does not match"; return false; }
    document.layerInfoPadded = infoEnd - in.position == 1;
    // No data may follow the layer info inside the layer section; the composite is expected right
    // after it.
    if (sectionEnd != infoEnd) { problem = "layer section holds more than the layer info"; return false; }
    document.imageDataOffset = sectionEnd;
    return true;
}

bool decodeChannel(const Bytes& channel, int width, int height, Bytes& samples)
{
    if (channel.size() < 2) return false;
    const int compression = channel[0] << 8 | channel[1];
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Compression 2 is a zlib stream over the whole channel and must inflate to exactly width ×
    // height samples.
    if (compression == 2) return inflateAll(channel.data() + 2, channel.size() - 2, samples) && samples.size() == total;
    if (compression != 1) return false;
    // Compression 1 starts with a two-byte byte count for each row. With height 96 the table takes
    // 192 bytes, so the row data starts at offset 194.
    size_t position = 2 + static_cast<size_t>(height) * 2;
    for (int r = 0; r < height; ++r) {
        const size_t rowLength = static_cast<size_t>(channel[2 + r * 2]) << 8 | channel[3 + r * 2];
        size_t used = 0;
        if (position + rowLength > channel.size()) return false;
        // Each row must use exactly its stated byte count and yield width samples.
        if (!unpackBits(channel.data() + position, rowLength, static_cast<size_t>(width), samples, &used) || used != rowLength)
            return false;
        position += rowLength;
    }
    return position == channel.size();
}

Bytes readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A missing or unreadable file gives empty bytes, not an error.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::map<int, Bytes> parseResources(const Bytes& resources)
{
    std::map<int, Bytes> found;
    Reader in{resources};
    while (in.position + 12 <= resources.size()) {
        if (in.key() != "8BIM") break;
        const int id = static_cast<int>(in.u(2));
        const size_t nameLength = in.u(1);
        // The name plus its length byte is padded to an even size. For example, an empty name
        // takes one extra byte.
        in.skip(nameLength + ((nameLength + 1) % 2));   // Pascal name padded to even
        const uint64_t length = in.u(4);
        // Parsing stops quietly at the first entry without a signature or one that runs past the
        // end. A later entry with the same id replaces an earlier one.
        if (in.position + length > resources.size()) break;
        found[id] = Bytes(resources.begin() + in.position, resources.begin() + in.position + length);
        // Resource data is padded to an even length.
        in.skip(length + length % 2);
    }
    return found;
}

double horizontalResolution(const Document& document)
{
    const auto resources = parseResources(document.resources);
    const auto it = resources.find(1005);
    if (it == resources.end() || it->second.size() < 4) return 0;
    Reader in{it->second};
    // For example, 0x012C0000 / 65536 gives 300.
    return static_cast<double>(in.u(4)) / 65536.0;   // 16.16 fixed point
}

Bytes colorLookupProfile(const Record& record)
{
    for (const auto& [key, data] : record.blocks) {
        if (key != "clrL") continue;
        const Bytes marker = ascii("tdta");
        // Only the first clrL block is searched, and it must hold the marker followed by a
        // four-byte length. An overrun or a missing marker gives empty bytes.
        for (size_t i = 0; i + 8 <= data.size(); ++i) {
            if (!std::equal(marker.begin(), marker.end(), data.begin() + i)) continue;
            Reader in{data, i + 4};
            const uint64_t length = in.u(4);
            if (in.position + length > data.size()) return {};
            return Bytes(data.begin() + in.position, data.begin() + in.position + length);
        }
    }
    return {};
}

bool decodeComposite(const Bytes& file, const Document& document, std::vector<Bytes>& planes)
{
    Reader in{file, document.imageDataOffset};
    // Only run-length compression is accepted for the composite.
    if (in.u(2) != 1) return false;
    // One two-byte count per row for every channel, laid out plane by plane: channel c's row r
    // sits at c × height + r.
    const size_t rows = document.height * static_cast<size_t>(document.channels);
    std::vector<size_t> lengths(rows);
    for (size_t& length : lengths) length = in.u(2);
    planes.assign(document.channels, Bytes());
    size_t position = in.position;
    for (int c = 0; c < document.channels; ++c) {
        for (uint32_t r = 0; r < document.height; ++r) {
            const size_t length = lengths[c * document.height + r];
            size_t used = 0;
            if (position + length > file.size()) return false;
            if (!unpackBits(file.data() + position, length, document.width, planes[c], &used) || used != length)
                return false;
            position += length;
        }
    }
    // The composite must reach exactly the end of the file.
    return position == file.size();
}

} // namespace psdtest
