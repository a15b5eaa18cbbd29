#pragma once
// Helpers shared by the document writer's tests: byte literals, a PackBits decoder,
// a big-endian reader and a small parser for the layer section of a document.

#include "MutableData.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace psdtest {

using Bytes = std::vector<uint8_t>;

// "00 0A ff" -> {0x00, 0x0A, 0xFF}
Bytes hex(const std::string& text);
Bytes ascii(const std::string& text);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes zeros(size_t count);
std::string toHex(const Bytes& bytes);

// Decodes PackBits until `samples` samples were produced; false on malformed input.
bool unpackBits(const uint8_t* packed, size_t packedLength, size_t samples, Bytes& out, size_t* used = nullptr);
// Inflates one complete zlib stream; false unless the stream ends exactly.
bool inflateAll(const uint8_t* bytes, size_t length, Bytes& out);

struct Reader {
    const Bytes& bytes;
    size_t position = 0;
    uint64_t u(int length);
    int64_t s(int length);
    std::string key(size_t length = 4);
    void skip(size_t count) { position += count; }
};

// One layer record as read back from a document.
struct Record {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::pair<int16_t, uint32_t>> channels;
    std::string blendKey;
    int opacity = 0;
    int clipping = 0;
    int flags = 0;
    Bytes extra;
    Bytes maskData;
    std::string pascalName;
    // Additional layer information blocks after the name: key -> data.
    std::vector<std::pair<std::string, Bytes>> blocks;
};

struct Document {
    int channels = 0;
    uint32_t width = 0, height = 0;
    Bytes resources;
    uint32_t layerSectionLength = 0;
    uint32_t layerInfoLength = 0;
    int16_t layerCount = 0;
    std::vector<Record> records;
    // Channel data of each record, in record order.
    std::vector<std::vector<Bytes>> channelData;
    size_t imageDataOffset = 0;
    bool layerInfoPadded = false;   // one pad byte made the layer info even
};

// Parses a whole document written by the writer; false (with a message) when malformed.
bool parseDocument(const Bytes& file, Document& document, std::string& problem);
// Decodes one layer channel (run-length or zip) of width x height samples.
bool decodeChannel(const Bytes& channel, int width, int height, Bytes& samples);

Bytes readFile(const std::string& path);

// The image resources of a document by id (1005 resolution, 1039 ICC profile, ...).
std::map<int, Bytes> parseResources(const Bytes& resources);
// Horizontal resolution in pixels per inch from resource 1005 (0 when absent).
double horizontalResolution(const Document& document);
// The ICC profile embedded in a record's colour-lookup block ("clrL"); empty when none.
Bytes colorLookupProfile(const Record& record);
// Decodes the composite image (run-length, one plane per channel, width x height each).
bool decodeComposite(const Bytes& file, const Document& document, std::vector<Bytes>& planes);

} // namespace psdtest
