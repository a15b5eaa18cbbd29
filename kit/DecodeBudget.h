#pragma once
// How much memory decoding a picture takes, told from its header before any pixel is
// decoded, so that a small file declaring a huge picture is refused instead of decoded.
//
// A JPEG that is progressive (or whose first scan holds only some of its components) makes
// the decoder keep every coefficient of the whole picture, 128 bytes per 8 x 8 block of each
// component, whatever reduced size is asked: a file of a few hundred bytes declaring
// 29000 x 29000 pixels asks for gigabytes. A single-scan JPEG is decoded a few rows at a
// time. A HEIF picture is decoded whole, from its coded planes into an interleaved image, or
// from a thumbnail it stores when that is large enough. Other formats are decoded whole
// before they are reduced. To that comes the image the reader hands back.
#include <QSize>

class QImageReader;

namespace kit {

// Bytes the reader will need to decode its picture to `output` (the scaled size asked, or the
// stored size); -1 when the header cannot be read. The reader's device is left where it was.
qint64 decodeBytesNeeded(QImageReader& reader, QSize output);

// Whether that stays within budgetMegabytes.
bool fitsDecodeBudget(QImageReader& reader, QSize output, int budgetMegabytes);

// The colour components of a JPEG reader's picture (4 for CMYK); 0 when it is not a JPEG or
// its header cannot be read. The reader's device is left where it was.
int jpegComponents(QImageReader& reader);

} // namespace kit
