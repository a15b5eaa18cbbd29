// Still pictures of render targets: the image properties and their Exif and TIFF tags, the
// three encodings a quality setting chooses, the shared pictures written into the
// documents folder, and the machine facts the platform gives.
#include "gltest.h"
#include "imagefile.h"
#include "linuxplatform.h"
#include "stillimages.h"

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

// A 16 x 8 target: the left half red, the right half blue, opaque (CPU bytes B, G, R, A).
Fbo* twoColourTarget()
{
    Fbo* target = Platform::get()->createFbo(16, 8);
    std::vector<uint32_t> words(16 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) words[y * 16 + x] = x < 8 ? bytes4(0, 0, 255, 255) : bytes4(255, 0, 0, 255);
    writeTarget(target, words);
    return target;
}

// Overwrites any file of this name in the system temp folder and returns its path, so Exiv2 and
// the image loader can read the bytes from disk.
std::string writeTemp(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const fs::path path = fs::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

std::string tag(const Exiv2::ExifData& exif, const char* key)
{
    // An absent key gives an empty string, so a missing tag fails the comparison instead of
    // dereferencing end().
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    return found == exif.end() ? std::string() : found->toString();
}

} // namespace

TEST(StillImages, PropertiesTablesAndMachineFacts)
{
    // Pairs of orientation code and expected Exif orientation value. The codes 8 and -1, outside 0
    // to 7, must give 0.
    const int orientations[][2] = {{0, 1}, {1, 3}, {2, 8}, {3, 6}, {4, 2}, {5, 4}, {6, 5}, {7, 7}, {8, 0}, {-1, 0}};
    for (const auto& o : orientations) EXPECT_EQ(stillimages::exifOrientationForCode(o[0]), o[1]) << o[0];

    // Quality 101 selects PNG, 102 selects TIFF, and 0 selects JPEG.
    EXPECT_EQ(stillimages::encodingForQuality(101), stillimages::Encoding::Png);
    EXPECT_EQ(stillimages::encodingForQuality(102), stillimages::Encoding::Tiff);
    EXPECT_EQ(stillimages::encodingForQuality(0), stillimages::Encoding::Jpeg);
    // A JPEG quality of zero or below falls back to 85, and a positive one passes through
    // unchanged.
    EXPECT_EQ(stillimages::jpegQualityFor(0), 85);
    EXPECT_EQ(stillimages::jpegQualityFor(-3), 85);
    EXPECT_EQ(stillimages::jpegQualityFor(60), 60);

    // The listed older models map below 100. The other names, including the empty one, must give
    // 100.
    const std::pair<const char*, int> models[] = {{"iPhone 5c(GSM)", 99}, {"iPhone 5s(GSM)", 100}, {"iPhone 4S", 98},
                                                  {"iPhone 4(Rev A)", 97}, {"iPad Mini(WiFi)", 99},  {"Standard PC (Q35 + ICH9, 2009)", 100},
                                                  {"", 100}};
    for (const auto& [name, deviceClass] : models) EXPECT_EQ(stillimages::deviceClassForModel(name), deviceClass) << name;
    EXPECT_FALSE(stillimages::deviceModelName().empty());

    // Software is always "Snapfen", and the time is written in the Exif "YYYY:MM:DD HH:MM:SS"
    // form. A null lens text leaves the lens serial unset.
    const stillimages::ImageProperties withText = stillimages::makeImageProperties(6, "lens 42", 0);
    EXPECT_EQ(withText.software, "Snapfen");
    EXPECT_TRUE(std::regex_match(withText.dateTime, std::regex(R"(\d{4}:\d{2}:\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_TRUE(withText.hasLensSerialNumber);
    EXPECT_FALSE(stillimages::makeImageProperties(1, nullptr).hasLensSerialNumber);
}

TEST_F(GLTest, EachEncodingCarriesThePictureAndItsTags)
{
    std::unique_ptr<Fbo> target(twoColourTarget());
    // The pixels are copied out between lock and unlock. flipRB then reorders the B, G, R, A bytes
    // into the R, G, B, A order that encodeImage is given.
    target->lockReadOnly();
    RgbaImage view = target->referWithImage();
    RgbaImage rgba(16, 8);
    rgba.copyFrom(view);
    target->unlock();
    rgba.flipRB();   // R, G, B, A in memory, as the platform hands it over

    const stillimages::ImageProperties properties = stillimages::makeImageProperties(8, "serial-7", 1700000000);
    const struct {
        int quality;
        const char* name;
        int tolerance;   // per channel, against the source colours
    } cases[] = {{0, "still.jpg", 40}, {101, "still.png", 0}, {102, "still.tif", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = stillimages::encodeImage(rgba, properties, c.quality);
        ASSERT_FALSE(data.empty());
        const std::string path = writeTemp(data, c.name);

        // Every encoding must carry the same Exif tags, read back through Exiv2. Orientation 8
        // comes back as the text "8".
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        EXPECT_EQ(tag(exif, "Exif.Image.Software"), "Snapfen");
        EXPECT_EQ(tag(exif, "Exif.Image.Orientation"), "8");
        EXPECT_EQ(tag(exif, "Exif.Image.DateTime"), properties.dateTime);
        EXPECT_EQ(tag(exif, "Exif.Photo.LensSerialNumber"), "serial-7");
        EXPECT_EQ(image->pixelWidth(), 16);
        EXPECT_EQ(image->pixelHeight(), 8);
        // Tagged with the profile of a target's pixels.
        ASSERT_TRUE(image->iccProfileDefined());
        // The ICC profile header holds the signature "acsp" at byte offset 36.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->iccProfile()->pData_) + 36, 4), "acsp");

        // The engine's own decoder reads JPEG and PNG; upright, so that it turns nothing.
        if (c.quality == 102) continue;
        // Re-encoded with orientation 1 and no lens text under the same file name, so the decoder
        // rotates nothing and column 2 stays in the red half.
        const std::string upright =
            writeTemp(stillimages::encodeImage(rgba, stillimages::makeImageProperties(1, nullptr), c.quality), c.name);
        std::string error;
        std::unique_ptr<RgbaImage> decoded(loadImageFile(upright.c_str(), 4096, 4096, &error));
        ASSERT_TRUE(decoded) << error;
        // Columns 2 and 13 lie well inside each half, away from the colour edge at column 8 where
        // JPEG blurs. The decoded words have R in byte 0 and B in byte 2.
        const uint32_t left = decoded->at(2, 4), right = decoded->at(13, 4);
        EXPECT_NEAR(byteOf(left, 0), 255, c.tolerance);
        EXPECT_NEAR(byteOf(left, 2), 0, c.tolerance);
        EXPECT_NEAR(byteOf(right, 0), 0, c.tolerance);
        EXPECT_NEAR(byteOf(right, 2), 255, c.tolerance);
    }
    // An empty image encodes to no bytes at all.
    EXPECT_TRUE(stillimages::encodeImage(RgbaImage(), properties, 0).empty());
}

TEST_F(GLTest, StoredAndSharedPicturesTakeTheirTargets)
{
    auto* platform = static_cast<LinuxPlatform*>(Platform::get());
    // The test frees neither the new target nor the strdup'd text after this call. A null target
    // returns false.
    EXPECT_TRUE(platform->storeImage(twoColourTarget(), 3, strdup("kept text")));
    EXPECT_FALSE(platform->storeImage(nullptr, 0, nullptr));

    const fs::path documents = fs::temp_directory_path() / "documents-of-the-app";
    // The folder is removed first, so files from earlier runs do not count in the checks below.
    fs::remove_all(documents);
    platform->setDocumentsDirectory(documents.string());
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        // The returned path is released with std::free. Each call must give a distinct
        // nshare_<digits>.jpg inside the documents folder.
        char* path = platform->saveShareImage(twoColourTarget(), strdup("unused"));
        ASSERT_NE(path, nullptr);
        paths.emplace_back(path);
        std::free(path);
    }
    EXPECT_EQ(fs::path(paths[0]).parent_path(), documents);
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_TRUE(std::regex_match(fs::path(paths[1]).filename().string(), std::regex(R"(nshare_\d+\.jpg)")));
    for (const std::string& path : paths) {
        std::string error;
        std::unique_ptr<RgbaImage> decoded(loadImageFile(path.c_str(), 4096, 4096, &error));
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->width(), 16);
        EXPECT_NEAR(byteOf(decoded->at(2, 4), 0), 255, 40);
    }
    // No half-written files are left, and a folder that cannot be made gives no path.
    for (const auto& entry : fs::directory_iterator(documents)) EXPECT_EQ(entry.path().extension(), ".jpg");
    // A folder cannot be created under /proc, so saving must return a null path.
    platform->setDocumentsDirectory("/proc/no-such-folder");
    EXPECT_EQ(platform->saveShareImage(twoColourTarget(), nullptr), nullptr);
    // The documents folder setting is cleared before the folder itself is deleted.
    platform->setDocumentsDirectory({});
    fs::remove_all(documents);
}
