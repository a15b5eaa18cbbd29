// lumetta_tutorials writes the help screen's tutorial video of one tool: the tool's
// scripted stroke on the start picture, driven through the engine as the mouse would (a
// zoom onto the face first), with the brush's outline following the pointer while the
// button is down, encoded by ffmpeg as H.264 into <out>/tutvid_<key>.mp4, plus the still
// <out>/tutvid_<key>.png (the finished edit). The videos are landscape, 652 x 326: the help
// card's video band is 326 points high and wider than twice that on any desktop window, so
// a video is shown there at its own size, centred (15 frames a second, about four seconds).
// The spot heal's picture gets a few blemishes first, which its clicks then remove.
//
// usage: lumetta_tutorials <key> <out dir>      (run in the bundle directory)

#include "sessionfiles.h"
#include "eglcontext.h"
#include "fbo.h"
#include "imagefile.h"
#include "mirovasystem.h"
#include "OriginalCacheWriter.h"
#include "platform/platform.h"
#include "rgbaimage.h"
#include "skintool.h"
#include "touchscript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 652, kHeight = 326;
constexpr int kFps = 15;
constexpr int kMovesPerFrame = 4;
constexpr int kMaxActionFrames = 48;
constexpr int kHoldStart = 8, kHoldEnd = 12;

using touchscript::Path;

// Frames of the view as B, G, R, A rows, top row first, piped into ffmpeg.
class Recorder {
public:
    Recorder(MirovaSystem* engine, Fbo* view, FILE* out) : engine_(engine), view_(view), out_(out) {}

    // One frame of the engine's view with the brush outline where the pointer is (if down).
    void frame()
    {
        engine_->update(1.0f / kFps);
        view_->saveBinding();
        view_->bind(true);
        engine_->draw(kWidth, kHeight);
        view_->restoreBinding();
        pixels_.resize(size_t(kWidth) * kHeight);
        view_->lockReadOnly();
        view_->readPixels(0, 0, kWidth, kHeight, pixels_.data());
        view_->unlock();
        // GL rows run bottom up.
        for (int y = 0; y < kHeight / 2; ++y)
            std::swap_ranges(pixels_.begin() + size_t(y) * kWidth, pixels_.begin() + size_t(y + 1) * kWidth,
                             pixels_.begin() + size_t(kHeight - 1 - y) * kWidth);
        last_ = pixels_;
        if (fingerDown_) drawOutline(fingerX_, fingerY_, engine_->outlineViewRadius());
        std::fwrite(pixels_.data(), 4, pixels_.size(), out_);
        ++frames_;
    }
    void hold(int count)
    {
        for (int i = 0; i < count; ++i) frame();
    }

    void touch(bool down, float x, float y)
    {
        engine_->touchController().handleTouch(1, down, x, y);
        fingerDown_ = down;
        fingerX_ = x;
        fingerY_ = y;
        if (++moves_ % kMovesPerFrame == 0 && frames_ < kHoldStart + kMaxActionFrames) frame();
    }
    void stroke(const Path& viewPoints, int steps)
    {
        touchscript::stroke(viewPoints, steps, [this](bool down, float x, float y) { touch(down, x, y); });
        frame();
    }
    void tap(float x, float y)
    {
        touch(true, x, y);
        frame();
        touch(false, x, y);
        frame();
    }

    const std::vector<uint32_t>& lastFrame() const { return last_; }

private:
    void drawOutline(float cx, float cy, float radius)
    {
        // The brush's outline as the editor shows it: a thin white ring with a dark edge
        // outside, so that it reads on light and dark skin alike.
        const int reach = int(radius) + 4;
        for (int y = int(cy) - reach; y <= int(cy) + reach; ++y) {
            if (y < 0 || y >= kHeight) continue;
            for (int x = int(cx) - reach; x <= int(cx) + reach; ++x) {
                if (x < 0 || x >= kWidth) continue;
                const float d = std::hypot(x - cx, y - cy);
                const float white = std::clamp(1.25f - std::abs(d - radius), 0.0f, 1.0f) * 0.9f;
                const float dark = std::clamp(1.0f - std::abs(d - radius - 1.5f), 0.0f, 1.0f) * 0.35f;
                blend(pixels_[size_t(y) * kWidth + x], 0.0f, dark);
                blend(pixels_[size_t(y) * kWidth + x], 255.0f, white);
            }
        }
    }
    static void blend(uint32_t& p, float value, float a)
    {
        if (a <= 0) return;
        uint32_t out = 0xff000000u;
        for (int k = 0; k < 3; ++k) {
            const float v = float((p >> (8 * k)) & 255u) * (1 - a) + value * a;
            out |= uint32_t(v + 0.5f) << (8 * k);
        }
        p = out;
    }

    MirovaSystem* engine_;
    Fbo* view_;
    FILE* out_;
    std::vector<uint32_t> pixels_, last_;
    bool fingerDown_ = false;
    float fingerX_ = 0, fingerY_ = 0;
    int moves_ = 0;
    int frames_ = 0;
};

// Scripts name points of the 512 x 512 start picture.
class Script {
public:
    Script(MirovaSystem* engine, Recorder& recorder) : engine_(engine), recorder_(recorder) {}
    void stroke(const Path& photoPoints, int steps = 10)
    {
        recorder_.stroke(touchscript::toView(engine_, photoPoints), steps);
    }
    void tap(float x, float y)
    {
        const auto v = touchscript::toView(engine_, {x, y});
        recorder_.tap(v.first, v.second);
    }
    void scrub(float x0, float y0, float x1, float y1, float gap) { stroke(touchscript::scrub(x0, y0, x1, y1, gap), 6); }
    void pause(int frames) { recorder_.hold(frames); }
    // Scrolls the swatch column to swatch `index` when it is not in view, and clicks it.
    void swatch(int index)
    {
        const float top = engine_->colorPicker().swatchSize * float(index) - engine_->colorPicker().scroll;
        if (top < 0 || top + engine_->colorPicker().swatchSize > float(engine_->viewHeight())) {
            recorder_.stroke(touchscript::swatchDrag(engine_, index), 6);
            recorder_.hold(10);   // the column comes to rest
        }
        const auto v = touchscript::swatchPoint(engine_, index);
        recorder_.tap(v.first, v.second);
    }

private:
    MirovaSystem* engine_;
    Recorder& recorder_;
};

struct Tutorial {
    const char* key;
    const char* mode;
    std::function<void(Script&, MirovaSystem*)> run;
};

// Blemishes painted onto the spot heal's picture (centre x, y and radius in photo pixels):
// on the forehead, both cheeks and the chin, clear of the eyes, the brows and the mouth.
struct Blemish {
    float x, y, radius;
};
const Blemish kBlemishes[] = {{221, 80, 3.5f}, {247, 87, 3.0f}, {194, 136, 4.0f}, {257, 139, 3.5f}, {226, 174, 3.0f}};

// Darkens the skin to a reddish brown in a soft disc at each blemish (bytes R, G, B, A
// from the low byte up).
void paintBlemishes(RgbaImage& photo)
{
    const float keep[3] = {0.70f, 0.52f, 0.50f};
    for (const Blemish& b : kBlemishes) {
        const int reach = int(b.radius * 2) + 1;
        for (int y = int(b.y) - reach; y <= int(b.y) + reach; ++y)
            for (int x = int(b.x) - reach; x <= int(b.x) + reach; ++x) {
                if (x < 0 || y < 0 || x >= photo.width() || y >= photo.height()) continue;
                const float d = std::hypot(float(x) - b.x, float(y) - b.y) / b.radius;
                const float a = std::exp(-d * d * 1.4f);
                uint32_t& p = photo.at(x, y);
                uint32_t out = p & 0xff000000u;
                for (int k = 0; k < 3; ++k) {
                    const float v = float((p >> (8 * k)) & 255u) * (1 - a + a * keep[k]);
                    out |= uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)) << (8 * k);
                }
                p = out;
            }
    }
}

// The spot heal: a brush a little wider than the blemishes, a click on each.
void healBlemishes(Script& s, MirovaSystem* e)
{
    const float healRadius = 7.5f;   // photo pixels
    e->setBrushScale("Spot heal", e->brushScale() * healRadius / e->toolBrushRadius());
    s.pause(3);
    for (const Blemish& b : kBlemishes) {
        s.tap(b.x, b.y);
        s.pause(6);
    }
}

const std::vector<Tutorial>& tutorials()
{
    static const std::vector<Tutorial> list = {
        {"clean", "Clean", [](Script& s, MirovaSystem*) { s.scrub(188, 112, 212, 136, 6); s.scrub(238, 112, 262, 136, 6); }},
        {"smooth", "Smooth", [](Script& s, MirovaSystem*) { s.scrub(188, 112, 212, 136, 6); s.scrub(238, 112, 262, 136, 6); }},
        {"clarity", "Clarity", [](Script& s, MirovaSystem*) {
             s.stroke({{196, 102}, {212, 102}});
             s.stroke({{238, 104}, {255, 104}});
         }},
        {"spotheal", "Spot heal", healBlemishes},
        {"clone", "Clone", [](Script& s, MirovaSystem*) { s.stroke({{203, 93}, {205, 75}, {206, 74}}, 12); }},
        {"softclone", "Soft clone", [](Script& s, MirovaSystem*) { s.stroke({{203, 93}, {205, 75}, {206, 74}}, 12); }},
        {"teeth", "Teeth", [](Script& s, MirovaSystem*) { s.stroke({{208, 145}, {240, 145}, {208, 146}, {240, 146}}, 12); }},
        {"redness", "Redness", [](Script& s, MirovaSystem*) { s.scrub(186, 110, 214, 140, 6); }},
        {"defocus", "Defocus", [](Script& s, MirovaSystem*) { s.scrub(165, 20, 290, 60, 8); }},
        {"move", "Move", [](Script& s, MirovaSystem*) { s.stroke({{224, 172}, {224, 180}, {224, 186}}, 12); }},
        {"spotmove", "Spot move", [](Script& s, MirovaSystem*) { s.stroke({{224, 131}, {224, 112}, {224, 100}}, 12); }},
        {"resize", "Resize", [](Script& s, MirovaSystem*) {
             s.stroke({{204, 101}, {204, 85}, {204, 70}}, 12);
             s.stroke({{246, 103}, {246, 87}, {246, 72}}, 12);
         }},
        {"restore", "Restore", [](Script& s, MirovaSystem* e) {
             e->skinTool()->setControlMode("Move");
             s.stroke({{224, 172}, {224, 180}, {224, 186}}, 12);
             e->skinTool()->setControlMode("Restore");
             s.scrub(205, 160, 245, 190, 8);
         }},
        {"lipcolor", "Lip color", [](Script& s, MirovaSystem*) {
             s.swatch(8);
             s.stroke({{210, 141}, {224, 139}, {238, 141}}, 12);
             s.stroke({{212, 152}, {224, 154}, {237, 152}}, 12);
         }},
        {"eyeshadow", "Eye shadow", [](Script& s, MirovaSystem*) {
             s.swatch(8);
             s.stroke({{194, 96}, {204, 93}, {214, 96}}, 12);
             s.stroke({{236, 97}, {246, 94}, {257, 97}}, 12);
         }},
        {"glitter", "Glitter", [](Script& s, MirovaSystem*) {
             s.swatch(2);
             s.stroke({{194, 96}, {204, 93}, {214, 96}}, 12);
             s.stroke({{236, 97}, {246, 94}, {257, 97}}, 12);
         }},
        {"skintone", "Skin tone", [](Script& s, MirovaSystem*) {
             s.swatch(1);
             s.scrub(190, 75, 260, 165, 10);
         }},
        {"lighten", "Lighten", [](Script& s, MirovaSystem*) {
             s.stroke({{196, 112}, {214, 112}});
             s.stroke({{238, 113}, {256, 113}});
             s.scrub(200, 70, 250, 90, 8);
         }},
        {"darken", "Darken", [](Script& s, MirovaSystem*) {
             s.stroke({{186, 100}, {188, 150}, {205, 175}});
             s.stroke({{266, 100}, {262, 150}, {245, 175}});
         }},
        // Saturate the lips with a brush of their size.
        {"saturate", "Saturate", [](Script& s, MirovaSystem* e) {
             e->setBrushScale("Saturate", 0.4f);   // the lips alone
             s.stroke({{210, 141}, {224, 139}, {238, 141}}, 12);
             s.stroke({{212, 152}, {224, 154}, {237, 152}}, 12);
         }},
        {"decolor", "Decolor", [](Script& s, MirovaSystem*) { s.scrub(185, 70, 265, 170, 10); }},
    };
    return list;
}

// ffmpeg reading raw B, G, R, A frames from a pipe.
FILE* openEncoder(const std::string& args)
{
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + " " + args;
    return popen(command.c_str(), "w");
}

std::string quoted(const std::string& path)
{
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "lumetta_tutorials: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return fail("usage: lumetta_tutorials <key> <out dir>");
    const std::string key = argv[1], outDir = argv[2];
    const Tutorial* tutorial = nullptr;
    for (const Tutorial& t : tutorials())
        if (key == t.key) tutorial = &t;
    if (!tutorial) return fail("no tutorial for " + key);

    // The engine's temporary files go to a folder of this run's own.
    char temp[] = "/tmp/lumetta-tutorials-XXXXXX";
    if (!mkdtemp(temp)) return fail("no temporary folder");
    setenv("LUMETTA_TEMP_DIR", temp, 1);

    std::string error;
    std::unique_ptr<EglContext> context(EglContext::createSurfaceless(&error));
    if (!context) return fail("no GL context: " + error);
    Platform::get();
    std::unique_ptr<RgbaImage> photo(loadImageFile("assets/start_picture.jpg", 512, 512, &error));
    if (!photo) return fail("start picture: " + error);
    if (key == "spotheal") paintBlemishes(*photo);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    if (!engine) return fail("no engine");
    {
        // The original's pixels, which restoring reads.
        const std::string path = sessionfiles::originalCachePath();
        if (!writeOriginalCache(*photo, path, &error)) return fail(std::string(sessionfiles::kOriginalCache) + ": " + error);
    }
    std::unique_ptr<Fbo> view(Platform::get()->createFbo(kWidth, kHeight));

    const std::string video = outDir + "/tutvid_" + key + ".mp4", still = outDir + "/tutvid_" + key + ".png";
    const std::string partial = outDir + "/.tutvid_" + key + ".partial.mp4";
    FILE* encoder = openEncoder("-r " + std::to_string(kFps) + " -i - -c:v libx264 -preset veryfast -crf 26 " +
                                "-pix_fmt yuv420p -movflags +faststart -an " + quoted(partial));
    if (!encoder) return fail("cannot start ffmpeg");
    {
        Recorder recorder(engine, view.get(), encoder);
        recorder.frame();
        // Zooming onto the face, a little over twice as close (a pinch: Ctrl + wheel zooms the same way).
        float cx, cy;
        engine->imageToView(225, 118, cx, cy);
        TouchController& touches = engine->touchController();
        // The fingers' midpoint travels to the view's centre, so the face ends up centred.
        float mx = cx, my = cy;
        for (int s = 0; s <= 10; ++s) {
            const float t = float(s) / 10.0f;
            const float d = 40.0f + 50.0f * t;
            mx = cx + (kWidth / 2.0f - cx) * t;
            my = cy + (kHeight / 2.0f - cy) * t;
            touches.handleTouch(7, true, mx - d / 2, my);
            touches.handleTouch(8, true, mx + d / 2, my);
            if (s % 2 == 0) recorder.frame();
        }
        touches.handleTouch(7, false, mx - 45, my);
        touches.handleTouch(8, false, mx + 45, my);
        if (!engine->skinTool()->setControlMode(tutorial->mode)) return fail(std::string("no mode ") + tutorial->mode);
        recorder.hold(kHoldStart);
        Script script(engine, recorder);
        tutorial->run(script, engine);
        recorder.hold(kHoldEnd);

        FILE* stillOut = openEncoder("-i - -frames:v 1 -pix_fmt rgb24 -pred mixed " + quoted(still));
        if (!stillOut) return fail("cannot start ffmpeg for the still");
        std::fwrite(recorder.lastFrame().data(), 4, recorder.lastFrame().size(), stillOut);
        if (pclose(stillOut) != 0) return fail("ffmpeg failed on the still");
    }
    if (pclose(encoder) != 0) return fail("ffmpeg failed on the video");
    if (std::rename(partial.c_str(), video.c_str()) != 0) return fail("cannot move the video into place");
    view.reset();
    MirovaSystem::destroyInstance();
    std::remove(sessionfiles::originalCachePath().c_str());
    rmdir(temp);
    return 0;
}
