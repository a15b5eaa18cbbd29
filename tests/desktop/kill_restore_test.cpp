// Work is never lost: the program is started as a person starts it, on a display of its own,
// a photo is brushed with the mouse (through the X server, as a hand would), and the program
// is ended by SIGKILL or SIGTERM at several moments: halfway through a stroke, just after
// one, after a look, after a reshape and while the session is being written. The next
// start offers the edit ("Continue editing last photo?"), Continue restores it, and the
// restored photo is matched against what the screen showed after each step before the end:
// the kill table (moment, signal, steps done, steps restored) goes to
// test-output/desktop/kill_table.txt with the screens beside it.
#include "qimage_png.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A private X display for the program and the mouse: nothing else's windows are on it.
class Display {
public:
    bool start()
    {
        // The server picks a free display number itself and writes it once it takes
        // connections, so parallel tests never race for one however slow the machine is. It
        // never resets when its last client leaves: the test's own short-lived clients (xdotool,
        // import) come and go while the program connects, and a reset then refuses it.
        server_.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(30000)) return false;
        QByteArray number;
        while (!number.contains('\n') && server_.state() == QProcess::Running && server_.waitForReadyRead(60000))
            number += server_.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty()) {
            server_.kill();
            server_.waitForFinished();
            return false;
        }
        name_ = ":" + QString::fromLatin1(number);
        return true;
    }
    ~Display()
    {
        server_.terminate();
        server_.waitForFinished(3000);
    }
    QString name() const { return name_; }

    // xdotool with arguments, on this display.
    bool xdo(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("xdotool", arguments);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    }
    QString output(const QString& program, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        p.waitForFinished(20000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    QImage grab() const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("import", {"-window", "root", "png:-"});
        p.waitForFinished(20000);
        return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    }
    // The program's window (its class is "lumetta"); empty until it is mapped.
    QRect window() const
    {
        const QString tree = output("xwininfo", {"-root", "-tree"});
        static const QRegularExpression line(R"re(\("lumetta" "lumetta"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re");
        QRect best;
        auto it = line.globalMatch(tree);
        while (it.hasNext()) {
            const auto m = it.next();
            const QRect r(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
            if (r.width() * r.height() > best.width() * best.height()) best = r;
        }
        return best.width() > 100 ? best : QRect();
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        return env;
    }
    QProcess server_;
    QString name_;
};

// An orange photo with brown stripes: decolouring shows as grey, a reshape bends the
// stripes, a look shifts every colour.
QString makePhoto(const QString& dir)
{
    QImage photo(1500, 2000, QImage::Format_RGB32);
    photo.fill(QColor(235, 120, 40));
    QPainter painter(&photo);
    for (int x = 30; x < photo.width(); x += 100) painter.fillRect(x, 0, 14, photo.height(), QColor(120, 60, 20));
    for (int y = 50; y < photo.height(); y += 250) painter.fillRect(0, y, photo.width(), 10, QColor(250, 200, 120));
    painter.end();
    const QString path = dir + "/portrait.jpg";
    photo.save(path, "JPEG", 92);
    return path;
}

// The photo on screen: from the window's centre out to the dark background (or to the red
// help band right above the photo) in each direction.
QRect photoRect(const QImage& screen, QRect window)
{
    const auto isPhoto = [&](int x, int y) {
        if (!screen.rect().contains(x, y)) return false;
        const QRgb p = screen.pixel(x, y);
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        const bool background = std::max({r, g, b}) < 60;
        const bool band = r > 200 && b > g + 5;
        return !background && !band;
    };
    const QPoint c = window.center();
    if (!isPhoto(c.x(), c.y())) return QRect();
    int left = c.x(), right = c.x(), up = c.y(), down = c.y();
    while (isPhoto(left - 1, c.y()) || isPhoto(left - 2, c.y())) --left;
    while (isPhoto(right + 1, c.y()) || isPhoto(right + 2, c.y())) ++right;
    const int x = c.x() + 50;   // clear of a stripe
    while (isPhoto(x, up - 1) && up > window.top() + 40) --up;
    while (isPhoto(x, down + 1) && down < window.bottom() - 135) ++down;
    const QRect r(QPoint(left, up), QPoint(right, down));
    return r.width() > 100 && r.height() > 100 ? r : QRect();
}

// The photo cut out of a screen and brought to one size, to compare screens whose layout
// differs (a help band shown or not).
QImage photoOf(const QImage& screen, QRect rect)
{
    return screen.copy(rect).scaled(150, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double difference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (a.width() * a.height());
}

// How much colour a stroke at height fy took away, over [fx0, fx1] of the width: 1 - the
// saturation along it over that of rows no stroke touches (near the top and the bottom).
double colourTaken(const QImage& photo, double fy, double fx0 = 0.15, double fx1 = 0.85)
{
    const auto saturation = [&](double rowFy, double x0, double x1) {
        double sum = 0;
        int n = 0;
        const int y0 = int(rowFy * photo.height());
        for (int y = std::max(0, y0 - 2); y <= std::min(photo.height() - 1, y0 + 2); ++y)
            for (int x = int(x0 * photo.width()); x < int(x1 * photo.width()); ++x) {
                const QRgb p = photo.pixel(x, y);
                const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
                sum += hi ? double(hi - lo) / hi : 0;
                ++n;
            }
        return n ? sum / n : 0;
    };
    const double untouched = (saturation(0.1, fx0, fx1) + saturation(0.93, fx0, fx1)) / 2;
    return untouched > 0 ? 1 - saturation(fy, fx0, fx1) / untouched : 0;
}

// The mean colour difference between two photos over a part of them (fractions).
double differenceIn(const QImage& a, const QImage& b, QRectF part)
{
    const QRect r(int(part.x() * a.width()), int(part.y() * a.height()), int(part.width() * a.width()),
                  int(part.height() * a.height()));
    return difference(a.copy(r), b.copy(r));
}

enum class Moment { MidStroke, AfterStroke, AfterLook, AfterReshape, DuringStore };

const char* momentName(Moment m)
{
    switch (m) {
    case Moment::MidStroke: return "mid-stroke";
    case Moment::AfterStroke: return "just after a stroke";
    case Moment::AfterLook: return "after a look";
    case Moment::AfterReshape: return "after a reshape";
    case Moment::DuringStore: return "during the store";
    }
    return "";
}

struct Row {
    QString moment, signal;
    int steps = 0;         // steps finished before the end (strokes, a look, a reshape)
    int restored = -1;     // the steps the restored photo shows (-1: nothing offered)
    bool offered = false;
    int halfDone = 0;      // a stroke under way at the end (mid-stroke)
    int halfRestored = 0;
};

QList<Row>& table()
{
    static QList<Row> rows;
    return rows;
}

class KillRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty() ||
            QStandardPaths::findExecutable("import").isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick's import are needed";
        ASSERT_TRUE(display.start()) << "no X display could be started";
        ASSERT_TRUE(home.isValid());
        photo = makePhoto(home.path());
    }

    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(5000);
        }
    }

    QString sessionFolder() const { return home.filePath("state/lumetta/session"); }
    QString storedSession() const { return sessionFolder() + "/rawstored.bin"; }
    // While this file is there, the program holds each store of the session with its new
    // file written and not yet renamed (LUMETTA_TEST_HOLD_STORE).
    QString holdFile() const { return home.filePath("hold-store"); }

    void start(const QStringList& arguments)
    {
        program = std::make_unique<QProcess>();
        QProcessEnvironment env;
        for (const char* keep : {"PATH", "LANG", "LC_ALL", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
            if (qEnvironmentVariableIsSet(keep)) env.insert(keep, qEnvironmentVariable(keep));
        env.insert("DISPLAY", display.name());
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        QDir().mkpath(home.filePath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("LUMETTA_PICTURES_DIR", home.filePath("Pictures"));
        env.insert("KS_PASTEBOARD_DIR", home.filePath("pasteboards"));
        env.insert("QT_LOGGING_RULES", "lumetta.editor.info=true;lumetta.app.info=true");
        env.insert("LUMETTA_TEST_HOLD_STORE", holdFile());
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(LUMETTA_PROGRAM, arguments);
        ASSERT_TRUE(program->waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        while ((window = display.window()).isNull() && waited.elapsed() < 20000) QTest::qWait(200);
        ASSERT_FALSE(window.isNull()) << "the window did not show";
    }

    // Waits until the editor is ready: its first help band (red, under the top bar) shows
    // once the engine is made and the controls are live.
    void waitForEditor()
    {
        const auto ready = [this] {
            const QImage screen = display.grab();
            const QPoint p(window.x() + window.width() / 2, window.y() + 60);
            if (!screen.rect().contains(p)) return false;
            const QRgb c = screen.pixel(p);
            return qRed(c) > 200 && qBlue(c) > qGreen(c) + 5 && !photoRect(screen, window).isNull();
        };
        QElapsedTimer waited;
        waited.start();
        while (!ready() && waited.elapsed() < 60000) QTest::qWait(300);
        ASSERT_TRUE(ready()) << "the editor did not become ready";
        QTest::qWait(1000);
    }

    QPoint at(double fx, double fy) const
    {
        return QPoint(window.x() + int(window.width() * fx), window.y() + int(window.height() * fy));
    }
    // The tab bar's four tabs along the window's bottom; a strip's buttons 70 pixels apart
    // about the window's centre.
    void tapTab(int index)
    {
        click(QPoint(window.x() + window.width() * (2 * index + 1) / 8, window.bottom() - 24));
    }
    void tapStripButton(double offsetFromMiddle)
    {
        click(QPoint(window.x() + window.width() / 2 + int(70 * offsetFromMiddle), window.bottom() - 101));
    }
    void click(QPoint p)
    {
        display.xdo({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
        QTest::qWait(900);
    }
    // The mouse leaves the photo (its brush ring would show in the screens).
    void parkMouse() { display.xdo({"mousemove", QString::number(window.x() + 20), QString::number(window.y() + 300)}); }

    // A stroke across the photo at height fy of it, from fx0 to fx1, there and back;
    // `release` false leaves the button held halfway.
    void stroke(double fy, double fx0 = 0.12, double fx1 = 0.88, bool release = true)
    {
        // Where the photo is now: the help band above it changes with the hints.
        parkMouse();
        QTest::qWait(300);
        const QRect now = photoRect(display.grab(), window);
        if (!now.isNull()) rect = now;
        const int y = rect.top() + int(rect.height() * fy);
        const int x0 = rect.left() + int(rect.width() * fx0), x1 = rect.left() + int(rect.width() * fx1);
        QStringList moves = {"mousemove", QString::number(x0), QString::number(y), "mousedown", "1"};
        const int steps = 24;
        const int passes = release ? 6 : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (int i = 1; i <= steps; ++i) {
                const int x = pass % 2 == 0 ? x0 + (x1 - x0) * i / steps : x1 - (x1 - x0) * i / steps;
                if (!release && i > steps / 2) break;
                moves << "sleep" << "0.015" << "mousemove" << QString::number(x) << QString::number(y + (i % 3) * 6);
            }
        if (release) moves << "sleep" << "0.05" << "mouseup" << "1";
        display.xdo(moves);
    }

    // The photo as the screen shows it now.
    QImage photoNow()
    {
        parkMouse();
        QTest::qWait(700);
        return photoIn(display.grab());
    }
    QImage photoIn(const QImage& screen)
    {
        const QRect r = photoRect(screen, window);
        return r.isNull() ? QImage() : photoOf(screen, r);
    }

    // A signal to the program alone: a program that is gone has no id, and kill(0) would
    // signal the test's own process group (the test runner with it).
    void signalProgram(int signal)
    {
        const pid_t pid = pid_t(program->processId());
        ASSERT_GT(pid, 0) << "the program is not running";
        ::kill(pid, signal);
    }

    // `release`: a hold file taken away once the signal is sent (a quit stores the session).
    void end(int signal, const QString& release = QString())
    {
        signalProgram(signal);
        if (!release.isEmpty()) QFile::remove(release);
        ASSERT_TRUE(program->waitForFinished(20000)) << "the program did not end";
        if (signal == SIGTERM) {
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "SIGTERM quits as Ctrl+Q does";
        }
    }

    // One case: the edit up to the moment, the end, the next start and what it restores.
    void runCase(Moment moment, int signal)
    {
        const QString name = QString("%1 %2").arg(momentName(moment), signal == SIGKILL ? "SIGKILL" : "SIGTERM");
        SCOPED_TRACE(name.toStdString());
        start({photo});
        waitForEditor();
        tapTab(2);           // tones
        tapStripButton(0);   // Decolor, the middle one
        parkMouse();
        // A broad brush: each stroke a band that shows.
        display.xdo({"key", "bracketright", "bracketright"});
        QTest::qWait(600);
        const QImage screen = display.grab();
        rect = photoRect(screen, window);
        ASSERT_FALSE(rect.isNull()) << "no photo on screen";
        std::vector<QImage> states = {photoOf(screen, rect)};   // after 0, 1, 2, ... steps
        const double heights[] = {0.3, 0.43, 0.56, 0.69};
        int done = 0, strokes = 0;
        QDateTime rested;   // when the last stroke ended
        const auto strokeAndRest = [&] {
            stroke(heights[strokes]);
            rested = QDateTime::currentDateTime();
            ++strokes;
            ++done;
            states.push_back(photoNow());
            QTest::qWait(1200);
        };
        strokeAndRest();
        ASSERT_GT(difference(states[1], states[0]), 1.0) << "the first stroke did not reach the photo";
        strokeAndRest();
        switch (moment) {
        case Moment::MidStroke:
            stroke(heights[strokes], 0.12, 0.88, false);
            QTest::qWait(150);
            break;
        case Moment::AfterStroke:
            stroke(heights[strokes]);
            ++strokes;
            ++done;
            QTest::qWait(100);
            break;
        case Moment::AfterLook:
            tapTab(3);
            tapStripButton(-2);
            ++done;
            states.push_back(photoNow());
            QTest::qWait(1500);
            break;
        case Moment::AfterReshape: {
            tapTab(1);
            tapStripButton(-1.5);   // Move, the first of four
            parkMouse();
            QTest::qWait(300);
            if (const QRect now = photoRect(display.grab(), window); !now.isNull()) rect = now;
            const QPoint from(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
            QStringList drag = {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
            for (int i = 1; i <= 12; ++i)
                drag << "sleep" << "0.03" << "mousemove" << QString::number(from.x() + 5 * i) << QString::number(from.y());
            drag << "sleep" << "0.05" << "mouseup" << "1";
            display.xdo(drag);
            ++done;
            states.push_back(photoNow());
            ASSERT_GT(differenceIn(states.back(), states[strokes], QRectF(0.35, 0.4, 0.3, 0.2)), 3.0)
                << "the reshape did not show";
            QTest::qWait(1500);
            break;
        }
        case Moment::DuringStore: {
            // The earlier strokes' store has landed; the store of the next one is held with
            // its new file beside the stored one, and the program is ended then.
            const QString partial = storedSession() + ".partial";
            ASSERT_TRUE(QTest::qWaitFor([&] {
                const QFileInfo stored(storedSession());
                return stored.exists() && stored.lastModified() >= rested && !QFileInfo::exists(partial);
            }, 20000)) << "the earlier strokes were not stored";
            QFile hold(holdFile());
            ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
            hold.close();
            stroke(heights[strokes]);
            ++strokes;
            ++done;
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(partial); }, 20000))
                << "the store was not seen under way";
            break;
        }
        }
        if (moment == Moment::MidStroke || moment == Moment::AfterStroke || moment == Moment::DuringStore) {
            // What the screen shows at the end (the stroke just made, or the half of one).
            signalProgram(SIGSTOP);
            const QImage last = photoIn(display.grab());
            signalProgram(SIGCONT);
            states.push_back(last);
        }
        const QImage beforeEnd = states.back();
        end(signal, moment == Moment::DuringStore ? holdFile() : QString());
        if (moment == Moment::DuringStore && signal == SIGKILL)
            EXPECT_TRUE(QFileInfo::exists(storedSession() + ".partial")) << "the kill came with the store under way";
        display.xdo({"mouseup", "1"});

        // The next start: the browser offers the edit; Return answers Continue.
        start({});
        QTest::qWait(4000);
        const QImage offer = display.grab().copy(window);
        const QString stem = QString("kill_%1_%2").arg(int(moment)).arg(signal == SIGKILL ? "kill" : "term");
        testing_support::saveQImagePng(offer, "desktop", (stem + "_offer.png").toStdString());
        parkMouse();
        display.xdo({"key", "Return"});
        QTest::qWait(1000);
        waitForEditor();
        const QImage restoredScreen = display.grab();
        testing_support::saveQImagePng(restoredScreen.copy(window), "desktop", (stem + "_restored.png").toStdString());
        const QRect restoredRect = photoRect(restoredScreen, window);

        Row row;
        row.moment = momentName(moment);
        row.signal = signal == SIGKILL ? "SIGKILL" : "SIGTERM";
        row.steps = done;
        row.halfDone = moment == Moment::MidStroke ? 1 : 0;
        row.offered = !restoredRect.isNull();
        const QImage restored = row.offered ? photoOf(restoredScreen, restoredRect) : QImage();
        testing_support::saveQImagePng(beforeEnd, "desktop", (stem + "_before_end.png").toStdString());
        if (row.offered) {
            testing_support::saveQImagePng(restored, "desktop", (stem + "_restored_photo.png").toStdString());
            row.restored = 0;
            // Each stroke is there when it took at least half the colour it took before the end.
            // A stroke the screen did not show before the end (the mouse's events lost on a
            // loaded machine) was not made, and is not counted.
            for (int k = 0; k < strokes; ++k) {
                const double before = colourTaken(beforeEnd, heights[k]);
                if (before < 0.03) {
                    --row.steps;
                    std::fprintf(stderr, "stroke %d did not show before the end (%.3f)\n", k, before);
                    continue;
                }
                if (colourTaken(restored, heights[k]) > 0.5 * before) ++row.restored;
            }
            EXPECT_GE(row.steps, done - 1) << "the strokes did not reach the photo";
            if (row.halfDone) {
                const double before = colourTaken(beforeEnd, heights[strokes], 0.15, 0.4);
                row.halfRestored = colourTaken(restored, heights[strokes], 0.15, 0.4) > 0.5 * before ? 1 : 0;
            }
            // A look: the untouched rows' colours are the look's; a reshape: the stripes bend
            // about the photo's centre.
            const QRectF untouched(0.1, 0.05, 0.8, 0.12), centre(0.35, 0.4, 0.3, 0.2);
            if (moment == Moment::AfterLook) {
                // A look the screen did not show before the end was not chosen.
                if (differenceIn(states.back(), states[strokes], untouched) < 2.0) {
                    --row.steps;
                    std::fprintf(stderr, "the look did not show before the end\n");
                } else if (differenceIn(restored, states.back(), untouched) <
                           differenceIn(restored, states[strokes], untouched)) {
                    ++row.restored;
                }
            }
            if (moment == Moment::AfterReshape &&
                differenceIn(restored, states.back(), centre) < differenceIn(restored, states[strokes], centre))
                ++row.restored;
        }
        table().append(row);
        end(SIGTERM);

        // Every finished step but the last is restored; SIGTERM keeps them all, and a stroke
        // under way as far as it went.
        EXPECT_TRUE(row.offered) << "the edit was not offered";
        EXPECT_GE(row.restored, signal == SIGTERM ? row.steps : row.steps - 1);
        if (signal == SIGTERM) EXPECT_EQ(row.halfRestored, row.halfDone);
    }

    Display display;
    QTemporaryDir home;
    QString photo;
    std::unique_ptr<QProcess> program;
    QRect window;
    QRect rect;
};

void writeTable()
{
    QFile file(QString::fromStdString(testing_support::outputDir("desktop")) + "/kill_table.txt");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QTextStream out(&file);
    for (const Row& row : table())
        out << row.moment << " | " << row.signal << " | steps done " << row.steps << " | "
            << (row.offered ? QString("offered, restored %1").arg(row.restored) : QString("not offered"))
            << (row.halfDone ? QString(" | half stroke under way %1").arg(row.halfRestored ? "kept" : "lost") : QString())
            << "\n";
    table().clear();
}

} // namespace

#define KILL_CASE(name, moment)                                                                                        \
    TEST_F(KillRestore, name##Sigkill) { runCase(moment, SIGKILL); writeTable(); }                                    \
    TEST_F(KillRestore, name##Sigterm) { runCase(moment, SIGTERM); writeTable(); }

KILL_CASE(MidStroke, Moment::MidStroke)
KILL_CASE(JustAfterAStroke, Moment::AfterStroke)
KILL_CASE(AfterALook, Moment::AfterLook)
KILL_CASE(AfterAReshape, Moment::AfterReshape)
KILL_CASE(DuringTheStore, Moment::DuringStore)

// A crash (a fatal signal the crash reporter catches) after a stroke: the next start says so
// in the window and offers the report; once that is answered, the edit is offered too.
TEST_F(KillRestore, TheStartAfterACrashSaysSoAndStillOffersTheEdit)
{
    start({photo});
    waitForEditor();
    tapTab(2);
    tapStripButton(0);
    parkMouse();
    display.xdo({"key", "bracketright", "bracketright"});
    QTest::qWait(600);
    rect = photoRect(display.grab(), window);
    ASSERT_FALSE(rect.isNull());
    stroke(0.4);
    const QImage edited = photoNow();
    QTest::qWait(1500);
    signalProgram(SIGSEGV);
    ASSERT_TRUE(program->waitForFinished(20000));
    const QDir crashes(home.filePath("state/lumetta/crashes"));
    ASSERT_EQ(crashes.entryList({"crash-*.txt"}, QDir::Files).size(), 1) << "the crash left its report";

    start({});
    QTest::qWait(4000);
    testing_support::saveQImagePng(display.grab().copy(window), "desktop", "crash_notice_window.png");
    // Close (Escape) sets the report aside; Return then continues the edit.
    parkMouse();
    display.xdo({"key", "Escape"});
    QTest::qWait(800);
    EXPECT_TRUE(crashes.entryList({"crash-*.txt"}, QDir::Files).isEmpty());
    EXPECT_EQ(crashes.entryList({"seen-crash-*.txt"}, QDir::Files).size(), 1);
    display.xdo({"key", "Return"});
    QTest::qWait(1000);
    waitForEditor();
    parkMouse();
    QTest::qWait(600);
    const QImage restored = photoNow();
    ASSERT_FALSE(restored.isNull());
    EXPECT_GT(colourTaken(edited, 0.4), 0.08);
    EXPECT_GT(colourTaken(restored, 0.4), 0.5 * colourTaken(edited, 0.4)) << "the stroke before the crash is back";
    end(SIGTERM);
}
