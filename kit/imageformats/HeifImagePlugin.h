#pragma once
// The HEIF reader as a Qt image format plugin, built into the program: QImageReader finds
// it by the file's suffix or by its content.

#include <QImageIOPlugin>

namespace kit::imageformats {

class HeifImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "heif.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

} // namespace kit::imageformats
