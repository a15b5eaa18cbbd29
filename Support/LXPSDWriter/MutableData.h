#pragma once
// Growable byte buffers that the document is written into, and shared pixel bytes.
//
// MutableData is the interface the writer appends to: big-endian helpers, layers and
// section writers all go through it. MemoryData keeps the bytes in memory;
// KSMappedMutableData (its own header) writes them to a file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class MutableData {
public:
    virtual ~MutableData() = default;

    virtual uint64_t length() const = 0;
    virtual void appendBytes(const void* bytes, uint64_t count) = 0;
    // A larger length appends zeros; a smaller one drops the tail.
    virtual void setLength(uint64_t length) = 0;
    // Overwrites bytes that were appended before; the length does not change.
    virtual void replaceBytesInRange(uint64_t location, uint64_t count, const void* bytes) = 0;
    // Paging hint: the range was written and will not be read again.
    virtual void releaseRange(uint64_t /*location*/, uint64_t /*count*/) {}
    // True once a write has failed; the content is then incomplete.
    virtual bool failed() const { return false; }

    // Bytes put aside now to be appended later, once the bytes before them are (a composite's
    // later channels, coded with the first). room: how far past its present end the data grows
    // at most until the last of them is appended (a file keeps them in itself beyond that,
    // where they cost no memory and are cut off when it is closed; here they are kept in
    // memory). putAside says where the bytes are kept, for appendAside; clearAside lets them
    // all go.
    virtual void beginAside(uint64_t room);
    virtual uint64_t putAside(const void* bytes, uint64_t count);
    virtual void appendAside(uint64_t at, uint64_t count);
    virtual void clearAside();

    void appendData(const std::vector<uint8_t>& data) { appendBytes(data.data(), data.size()); }
    void increaseLengthBy(uint64_t count) { setLength(length() + count); }

private:
    std::vector<uint8_t> aside_;
};

class MemoryData : public MutableData {
public:
    uint64_t length() const override { return bytes_.size(); }
    void appendBytes(const void* bytes, uint64_t count) override;
    void setLength(uint64_t length) override { bytes_.resize(length); }
    void replaceBytesInRange(uint64_t location, uint64_t count, const void* bytes) override;

    // Room for length bytes in all, taken now (pages are only touched as bytes arrive).
    void reserve(uint64_t length) { bytes_.reserve(length); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> takeBytes() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// Pixel bytes handed between a layer's client and the writer: either owned, or a view
// of memory that the client keeps alive until the layer's release callback.
class DataBuffer {
public:
    static std::shared_ptr<DataBuffer> owning(std::vector<uint8_t> bytes);
    static std::shared_ptr<DataBuffer> zeroed(size_t length);
    static std::shared_ptr<DataBuffer> view(uint8_t* bytes, size_t length);

    uint8_t* bytes() { return view_ ? view_ : owned_.data(); }
    const uint8_t* bytes() const { return view_ ? view_ : owned_.data(); }
    size_t length() const { return view_ ? viewLength_ : owned_.size(); }
    bool empty() const { return length() == 0; }

private:
    std::vector<uint8_t> owned_;
    uint8_t* view_ = nullptr;
    size_t viewLength_ = 0;
};

using DataRef = std::shared_ptr<DataBuffer>;
