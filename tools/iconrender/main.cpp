// Renders the SVG pictures of the bundle to PNG at 1x and 2x: name.svg becomes name.png
// and name@2x.png in the output folder. The SVG's own size is the picture's size in points.
//
// usage: iconrender OUTPUT_DIR FILE.svg...

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

static bool render(const QString& svgPath, const QString& outDir)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "iconrender: cannot read %s\n", qPrintable(svgPath));
        return false;
    }
    const QString base = QDir(outDir).filePath(QFileInfo(svgPath).completeBaseName());
    for (int scale : {1, 2}) {
        QImage image(renderer.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString out = base + (scale == 2 ? "@2x.png" : ".png");
        if (!image.save(out)) {
            std::fprintf(stderr, "iconrender: cannot write %s\n", qPrintable(out));
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: iconrender OUTPUT_DIR FILE.svg...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    bool ok = true;
    for (int i = 2; i < argc; ++i) ok = render(QString::fromLocal8Bit(argv[i]), outDir) && ok;
    return ok ? 0 : 1;
}
