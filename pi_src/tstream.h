#pragma once
// The engine's byte streams. Values go through in their in-memory (little-endian) form;
// the stream adds no framing.

#include <cstdint>
#include <cstdio>

// Opens path for reading only when it is a regular file, so that a FIFO, a device or a
// directory is never waited on or read; null (with errno set) otherwise.
FILE* openRegularFile(const char* path);

// Creates path afresh for writing, readable and writable by its owner only. A file or a
// symbolic link already at path makes it fail: nothing there is followed or overwritten.
FILE* createPrivateFile(const char* path);

class TStream {
public:
    virtual ~TStream() = default;
    virtual int32_t read(void* buffer, int32_t n) = 0;
    virtual int32_t write(const void* data, int32_t n) = 0;
    virtual void writeByte(uint8_t byte) = 0;
    virtual void writeString(const char* text) = 0;
    // The length in bytes; leaves the position at the start.
    virtual int64_t size() = 0;
};

class TBuffer : public TStream {
};

// A stream over a C file handle that it owns. A read-mode stream ignores writes and
// a write-mode stream ignores reads; a null handle makes every operation do nothing.
class STDFileStream : public TBuffer {
public:
    STDFileStream(FILE* file, bool readMode) : file_(file), readMode_(readMode) {}
    ~STDFileStream() override;

    STDFileStream(const STDFileStream&) = delete;
    STDFileStream& operator=(const STDFileStream&) = delete;

    int32_t read(void* buffer, int32_t n) override;
    int32_t write(const void* data, int32_t n) override;
    void writeByte(uint8_t byte) override;
    void writeString(const char* text) override;
    int64_t size() override;

    bool isOpen() const { return file_ != nullptr; }
    // True once a write failed (disk full, I/O error); the owner reports it.
    bool hasWriteError() const { return writeError_; }
    // Flushes and closes the file; false when anything written did not reach it.
    bool close();

private:
    FILE* file_;
    bool readMode_;
    bool writeError_ = false;
};
