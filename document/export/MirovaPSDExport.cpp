/*
 * Writes the edited photo as a layered document, driving the table-built layer records and the
 * composite through one writer. exportToFile runs on a worker thread, lets only one export run at
 * a time through running_, and refuses to start once abort_ is set. run then clears the target
 * path and checks the folder. On the GUI thread it takes the engine's serial, size, look table and
 * unedited-photo path, checks that photo's file, and turns every colour lookup into a profile.
 * Only then does it hand the writer its records. The stages and the composite are drawn on the GUI
 * thread while the document is written, and afterwards their band targets are released.
 */
#include "MirovaPSDExport.h"
#include "kit/LogCategories.h"

#include "ExportLayerTable.h"

#include "AppPaths.h"
#include "PrivateFiles.h"
#include "sessionfiles.h"

#include "ICCProfileConverter.h"
#include "KSPSDWriter.h"
#include "NotificationCenter.h"
#include "kit/Dispatch.h"
#include "kit/FileProblem.h"
#include "kit/PartFile.h"

#include "lutblender.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "rgbaimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Shared by every export: running_ is claimed in exportToFile, abort_ is set by abortAll and
// watched by each session's hops, and lastWriteError_ keeps the cause of the last failed write
// (reset to 0 as each export starts).
std::atomic<bool> MirovaPSDExport::running_{false};
std::atomic<bool> MirovaPSDExport::abort_{false};
std::atomic<int> MirovaPSDExport::lastWriteError_{0};

namespace {

const char* const kWhitenTable = "assets/luts/whiten.png.bin";
const char* const kRednessTable = "assets/luts/remove_red.png.bin";

// An empty result means the file exists and holds exactly the photo's bytes; for a 6000 by 4000
// photo, expected is 6000 * 4000 * 4 = 96,000,000.
std::string fileState(const std::string& path, size_t expected)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "is missing";
    if (size_t(info.st_size) != expected)
        return "holds " + std::to_string(info.st_size) + " bytes, not the photo's " + std::to_string(expected);
    return std::string();
}

// The swap is done in place on the caller's table; the engine's tables are swapped before
// conversion and the ones loaded from files are not.
std::vector<uint8_t> tableProfile(RgbaImage& table, bool swapRedBlue, const char* description)
{
    if (swapRedBlue) table.flipRB();
    return ICCProfileConverter::convertTLUTCube(32, reinterpret_cast<const uint8_t*>(table.pixels()), description);
}

} // namespace

void MirovaPSDExport::postProgressNotification(float progress)
{
    kit::NotificationCenter::defaultCenter().post("PSDExport", nullptr, {{"progress", double(progress)}});
}

void MirovaPSDExport::abortAll()
{
    abort_.store(true);
}

// The error is 0 when the folder opens, ENOENT when there is no documents path, and otherwise the
// folder's own error number, or kNotPrivate when it gives none.
std::string MirovaPSDExport::documentsDirectory(int* error)
{
    const std::string path = apppaths::documentsDirectory();
    if (path.empty()) {
        if (error) *error = ENOENT;
        return std::string();
    }
    const privatefiles::PrivateDirectory folder(path);
    if (error) *error = folder.isOpen() ? 0 : folder.errorNumber() ? folder.errorNumber() : kNotPrivate;
    if (folder.isOpen()) return path;
    qCWarning(lcExport, "The documents folder cannot be used: %s", folder.error().c_str());
    return std::string();
}

// Returns what kit::removeLeftovers returns, or 0 when the documents folder cannot be used.
int MirovaPSDExport::removeLeftovers()
{
    const std::string folder = documentsDirectory();
    if (folder.empty()) return 0;
    // The writer's part file is the document's name with ".partial" (KSPSDWriter).
    static const QRegularExpression partial("^.+\\.psd\\.partial$");
    return kit::removeLeftovers(QFile::decodeName(QByteArray::fromStdString(folder)), partial);
}

std::vector<uint8_t> MirovaPSDExport::currentLutAsIcc()
{
    MirovaSystem* engine = MirovaSystem::getInstance();
    if (!engine) return {};
    // The table is filled by the engine; with no engine instance the profile is empty.
    RgbaImage table(BinLutWidth, BinLutHeight);
    engine->getLutData(table.pixels());
    return tableProfile(table, true, "here be dragons");
}

std::vector<uint8_t> MirovaPSDExport::loadLutasIcc(const std::string& path, const std::string& description)
{
    std::unique_ptr<RgbaImage> table(loadLutImage(path.c_str()));
    if (!table) return {};
    return tableProfile(*table, false, description.c_str());
}

// The checks run in order: the GUI thread is refused first because run's hops wait on that thread.
// Then the compare-exchange claims running_ only when it was false. abort_ is checked after that
// claim, so it must give running_ back.
bool MirovaPSDExport::exportToFile(const std::string& path, const Environment& environment, std::string* error)
{
    if (kit::isMainThread()) {
        if (error) *error = "The layered export must not run on the GUI thread";
        qCDebug(lcExport, "MirovaPSDExport: %s", "The layered export must not run on the GUI thread");
        return false;
    }
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) {
        if (error) *error = "Another layered export is running";
        qCDebug(lcExport, "MirovaPSDExport: %s", "Another layered export is running");
        return false;
    }
    if (abort_.load()) {
        running_.store(false);
        if (error) *error = "The application is quitting";
        return false;
    }
    std::string reason;
    lastWriteError_.store(0);
    const bool written = run(path, environment, &reason);
    if (!written) qCDebug(lcExport, "MirovaPSDExport: %s", reason.c_str());
    // The final progress is posted whether or not the write succeeded, so listeners always see the
    // export end.
    postProgressNotification(1.0f);
    if (environment.progress) environment.progress(1.0f);
    running_.store(false);
    if (error) *error = reason;
    return written;
}

// error must not be null: fail writes through it unchecked, and exportToFile always passes its own
// reason.
bool MirovaPSDExport::run(const std::string& path, const Environment& environment, std::string* error)
{
    auto fail = [error](const std::string& reason) {
        *error = reason;
        return false;
    };
    auto session = std::make_shared<ExportSession>(abort_);
    session->makeCurrent = environment.makeCurrent;
    session->findEngine = environment.engine;
    session->progress = environment.progress;
    session->bandRowsAsked = environment.bandRows;

    // A failed export must not leave an earlier document at the path looking like its result.
    auto failWriting = [&fail](int cause, const std::string& reason) {
        lastWriteError_.store(cause ? cause : EIO);
        return fail(reason);
    };
    const QString folderName = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absolutePath();
    const std::string folder = QFile::encodeName(folderName).toStdString();
    // The old document is unlinked before the folder check, so no earlier document is left at the
    // path; ENOENT just means nothing was there.
    if (const int fault = kit::injectedFault(folderName)) return failWriting(fault, "Cannot write into the folder " + folder);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failWriting(errno, "Could not replace " + path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return failWriting(errno, "Cannot write into the folder " + folder);

    // The engine, its size, the look table and where the unedited photo lies.
    RgbaImage lookTable(BinLutWidth, BinLutHeight);
    bool engineFound = false;
    // A false hop means the export was stopped before the step ran; engineFound separates that
    // from finding no usable engine.
    const bool hopped = session->hop([&] {
        MirovaSystem* engine = environment.engine ? environment.engine() : MirovaSystem::getInstance();
        if (!engine || (session->makeCurrent && !session->makeCurrent())) return;
        session->engineSerial = engine->serial();
        session->width = engine->width();
        session->height = engine->height();
        session->originalPath = sessionfiles::originalCachePath();
        engine->getLutData(lookTable.pixels());
        engineFound = true;
    });
    if (!hopped) return fail("The export was stopped");
    if (!engineFound) return fail("There is no photo to export");

    // Four bytes a pixel, matching the rows OriginalRows reads from the same file.
    const size_t photoBytes = size_t(session->width) * size_t(session->height) * 4;
    const std::string originalProblem = fileState(session->originalPath, photoBytes);
    if (!originalProblem.empty()) return fail(std::string("The unedited photo (") + sessionfiles::kOriginalCache + ") " + originalProblem);

    // Every lookup profile, made before anything is written.
    LookupProfiles profiles;
    // The look table came from the engine, so its red and blue are swapped like currentLutAsIcc's.
    profiles.bySource[LayerRecord::LookTable] = tableProfile(lookTable, true, "here be dragons");
    {
        std::unique_ptr<RgbaImage> saturate(MirovaSystem::createSaturateLut());
        std::unique_ptr<RgbaImage> decolor(MirovaSystem::createDecolorLut());
        profiles.bySource[LayerRecord::SaturateTable] = tableProfile(*saturate, true, "Saturate");
        profiles.bySource[LayerRecord::DecolorTable] = tableProfile(*decolor, true, "Decolor");
    }
    profiles.bySource[LayerRecord::WhitenTable] = loadLutasIcc(kWhitenTable, "Whiten Teeth");
    if (profiles.bySource[LayerRecord::WhitenTable].empty())
        return fail(std::string("The lookup table ") + kWhitenTable + " is missing or short");
    profiles.bySource[LayerRecord::RednessTable] = loadLutasIcc(kRednessTable, "Redness");
    if (profiles.bySource[LayerRecord::RednessTable].empty())
        return fail(std::string("The lookup table ") + kRednessTable + " is missing or short");
    // This also catches empty look, saturate and decolor profiles, which were not checked one by
    // one above.
    for (int source = LayerRecord::RednessTable; source <= LayerRecord::LookTable; ++source)
        if (profiles.bySource[source].empty()) return fail("A colour lookup could not be made into a profile");

    // The document: its records bottom to top, and the finished photo as its composite.
    const LXSize size{double(session->width), double(session->height)};
    KSPSDWriter writer(size, 300.0f, 1);
    // The composite's first bands are drawn when the writer prepares it, so it needs the session
    // before any record is coded.
    writer.setPreviewLayer(exportComposite(session));
    writer.layers() = assembleExportRecords(session, profiles, environment.lookName);
    writer.setHasTransparentLayers(true);
    // Every layer, groups and lookups included, takes the document's size here.
    for (const auto& layer : writer.layers()) layer->setDocumentSize(writer.documentSize());
    writer.setColorProfile(2);
    writer.setMetadata(environment.exif, environment.iptc, environment.xmp);

    // The editor draws no frames while the stages render on its thread.
    if (environment.pauseDrawing) session->hop([&] { environment.pauseDrawing(true); });
    LXPSDError writeError;
    const bool written = writer.writeToFile(path, &writeError);
    // The bands the stages were drawn in go with the export.
    session->hop([&] {
        // The composite's lazy release also releases the bands. Here the engine's stage targets go
        // too, but only when the export's engine is still the usable one.
        if (MirovaSystem* engine = session->usableEngine()) {
            session->releaseBands();
            engine->releaseStageTargets();
        }
    });
    // Drawing resumes after the targets are released, on failure too.
    if (environment.pauseDrawing) session->hop([&] { environment.pauseDrawing(false); });
    if (!written) {
        // A stop is reported as a stop, not as a write failure. Without a system error from the
        // writer, lastWriteError_ keeps the 0 that exportToFile stored.
        if (abort_.load()) return fail("The export was stopped");
        if (writeError.systemError) lastWriteError_.store(writeError.systemError);
        return fail("The document could not be written (" + writeError.message + ")");
    }
    return true;
}
