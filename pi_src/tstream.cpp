#include "tstream.h"

STDFileStream::~STDFileStream() { close(); }

int32_t STDFileStream::read(void* buffer, int32_t n)
{
    if (!file_ || !readMode_ || n <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(n), file_));
}

int32_t STDFileStream::write(const void* data, int32_t n)
{
    if (!file_ || readMode_ || n <= 0) return 0;
    const size_t written = std::fwrite(data, 1, static_cast<size_t>(n), file_);
    if (written != static_cast<size_t>(n)) writeError_ = true;
    return static_cast<int32_t>(written);
}

void STDFileStream::writeByte(uint8_t byte) { write(&byte, 1); }

void STDFileStream::writeString(const char* text)
{
    if (!file_ || readMode_ || !text) return;
    if (std::fputs(text, file_) < 0) writeError_ = true;
}

int64_t STDFileStream::size()
{
    if (!file_) return 0;
    std::fseek(file_, 0, SEEK_END);
    const long length = std::ftell(file_);
    std::fseek(file_, 0, SEEK_SET);
    return length < 0 ? 0 : length;
}

bool STDFileStream::close()
{
    if (!file_) return !writeError_;
    if (!readMode_ && std::fflush(file_) != 0) writeError_ = true;
    if (std::fclose(file_) != 0 && !readMode_) writeError_ = true;
    file_ = nullptr;
    return !writeError_;
}
