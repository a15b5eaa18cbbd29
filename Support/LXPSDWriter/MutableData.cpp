/*
 * Provides the default aside store that every MutableData shares, in-memory appends and overwrites
 * for MemoryData, and DataBuffer's factories. Aside bytes live in one vector. putAside returns
 * where each chunk starts, appendAside copies a chunk out through the subclass's appendBytes, and
 * beginAside or clearAside empties the store.
 */
#include "MutableData.h"

#include <cassert>
#include <cstring>

// The room hint is ignored here. Starting a new aside set drops the earlier one, so any offsets
// handed out before it are no longer valid.
void MutableData::beginAside(uint64_t) { clearAside(); }

uint64_t MutableData::putAside(const void* bytes, uint64_t count)
{
    // The offset is the chunk's start in aside_: after chunks of 10 and 6 bytes, the next one
    // starts at 16.
    const uint64_t at = aside_.size();
    const auto* first = static_cast<const uint8_t*>(bytes);
    aside_.insert(aside_.end(), first, first + count);
    return at;
}

void MutableData::appendAside(uint64_t at, uint64_t count)
{
    assert(at + count <= aside_.size());
    appendBytes(aside_.data() + at, count);
}

void MutableData::clearAside()
{
    aside_.clear();
    // shrink_to_fit hands back the capacity, which clear alone keeps.
    aside_.shrink_to_fit();
}

void MemoryData::appendBytes(const void* bytes, uint64_t count)
{
    if (count == 0) return;
    const auto* first = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), first, first + count);
}

void MemoryData::replaceBytesInRange(uint64_t location, uint64_t count, const void* bytes)
{
    // Only bytes already appended can be overwritten; this never grows the buffer.
    assert(location + count <= bytes_.size());
    if (count) std::memcpy(bytes_.data() + location, bytes, count);
}

std::shared_ptr<DataBuffer> DataBuffer::owning(std::vector<uint8_t> bytes)
{
    auto data = std::make_shared<DataBuffer>();
    data->owned_ = std::move(bytes);
    return data;
}

std::shared_ptr<DataBuffer> DataBuffer::zeroed(size_t length)
{
    return owning(std::vector<uint8_t>(length, 0));
}

std::shared_ptr<DataBuffer> DataBuffer::view(uint8_t* bytes, size_t length)
{
    auto data = std::make_shared<DataBuffer>();
    data->view_ = bytes;
    // A null pointer gives an empty view, whatever length is passed.
    data->viewLength_ = bytes ? length : 0;
    return data;
}
