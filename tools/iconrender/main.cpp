// Renders the SVG pictures of the bundle to PNG at 1x and 2x: name.svg becomes name.png
// and name@2x.png in the output folder. The SVG's own size is the picture's size in points.
// With --hicolor, renders an application icon at the icon theme's sizes instead:
// OUTPUT_DIR/<n>x<n>/apps/name.png for n from 16 to 256.
//
// usage: iconrender OUTPUT_DIR FILE.svg...
//        iconrender --hicolor OUTPUT_DIR FILE.svg

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

static bool save(QSvgRenderer& renderer, const QSize& size, const QString& out)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(out)) {
        std::fprintf(stderr, "iconrender: cannot write %s\n", qPrintable(out));
        return false;
    }
    return true;
}

static bool readable(const QSvgRenderer& renderer, const QString& svgPath)
{
    if (renderer.isValid()) return true;
    std::fprintf(stderr, "iconrender: cannot read %s\n", qPrintable(svgPath));
    return false;
}

static bool render(const QString& svgPath, const QString& outDir)
{
    QSvgRenderer renderer(svgPath);
    if (!readable(renderer, svgPath)) return false;
    const QString base = QDir(outDir).filePath(QFileInfo(svgPath).completeBaseName());
    return save(renderer, renderer.defaultSize(), base + ".png") &&
           save(renderer, renderer.defaultSize() * 2, base + "@2x.png");
}

static bool renderThemeSizes(const QString& svgPath, const QString& outDir)
{
    QSvgRenderer renderer(svgPath);
    if (!readable(renderer, svgPath)) return false;
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QDir(outDir).filePath(QString("%1x%1/apps").arg(n));
        QDir().mkpath(dir);
        if (!save(renderer, QSize(n, n), QDir(dir).filePath(QFileInfo(svgPath).completeBaseName() + ".png"))) return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: iconrender OUTPUT_DIR FILE.svg...\n       iconrender --hicolor OUTPUT_DIR FILE.svg\n");
        return 2;
    }
    if (QString::fromLocal8Bit(argv[1]) == "--hicolor")
        return argc == 4 && renderThemeSizes(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    bool ok = true;
    for (int i = 2; i < argc; ++i) ok = render(QString::fromLocal8Bit(argv[i]), outDir) && ok;
    return ok ? 0 : 1;
}
