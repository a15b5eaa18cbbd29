#pragma once
// A read-only window [offset, offset + length) of a file, as a device that the network
// code can stream from: only a small read buffer is ever held, never the window itself.
#include <QFile>
#include <QIODevice>

class FileRangeDevice : public QIODevice {
public:
    FileRangeDevice(const QString& path, qint64 offset, qint64 length, QObject* parent = nullptr);

    // Opens the file; false when it cannot be read or is shorter than the window.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return length_; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile file_;
    qint64 offset_;
    qint64 length_;
};
