#pragma once
// The data object a document is written into: bytes go to a file through its
// descriptor, written pages are released as the file grows, and a shared mapping of
// the file is kept for clients that want to look at what was written.
//
// Every file operation is checked; after the first failure `failed()` is true, further
// writes are skipped, and writeToFile removes the file instead of publishing it.

#include "MutableData.h"

#include <cstdint>
#include <memory>
#include <string>

class KSMappedMutableData : public MutableData {
public:
    static constexpr uint64_t defaultMaxSize = 512ull * 1024 * 1024;

    // Removes any file at path and creates it empty (mode 0644), mapping maxSize bytes.
    explicit KSMappedMutableData(const std::string& path, uint64_t maxSize = defaultMaxSize);
    static std::unique_ptr<KSMappedMutableData> dataWithMappedPath(const std::string& path);
    ~KSMappedMutableData() override;

    KSMappedMutableData(const KSMappedMutableData&) = delete;
    KSMappedMutableData& operator=(const KSMappedMutableData&) = delete;

    uint64_t length() const override { return length_; }
    void appendBytes(const void* bytes, uint64_t count) override;
    void setLength(uint64_t length) override;
    void replaceBytesInRange(uint64_t location, uint64_t count, const void* bytes) override;
    void releaseRange(uint64_t location, uint64_t count) override;
    bool failed() const override { return errorNumber_ != 0; }
    // Bytes put aside go into the file room bytes past its end (a hole until then) and are
    // copied to its end from there: they never take memory. close() cuts them off.
    void beginAside(uint64_t room) override;
    uint64_t putAside(const void* bytes, uint64_t count) override;
    void appendAside(uint64_t at, uint64_t count) override;
    void clearAside() override;

    // The start of the mapping; only the first min(length, maxSize) bytes may be read.
    const uint8_t* bytes() const { return ptr_; }
    uint8_t* mutableBytes() { return ptr_; }
    uint64_t maxSize() const { return maxSize_; }
    const std::string& tempPath() const { return tempPath_; }
    // errno of the first failed file operation, or 0.
    int errorNumber() const { return errorNumber_; }

    // Unmaps, cuts the file to the logical length and closes it.
    void close();
    // Closes, then moves the file to path. False (and no file left behind) when any
    // operation failed on the way.
    bool writeToFile(const std::string& path, bool atomically);
    // Closes and removes the file: for a document that could not be finished.
    void discard();

private:
    bool writeAt(uint64_t offset, const void* bytes, uint64_t count);
    void fail(int error);

    int fd_ = -1;
    uint8_t* ptr_ = nullptr;
    uint64_t length_ = 0;
    uint64_t asideStart_ = 0;    // where the bytes put aside begin in the file
    uint64_t asideLength_ = 0;
    uint64_t maxSize_;
    std::string tempPath_;
    int errorNumber_ = 0;
};
