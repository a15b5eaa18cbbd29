#pragma once
// The shared holder of an image handed over by another of the maker's applications.
// Setting the image posts "KSPasteBoardUpdate" (object: this holder) every time.

#include <QImage>
#include <QString>
#include <QUrl>

class KSPasteboard {
public:
    static constexpr const char* kUpdateNotification = "KSPasteBoardUpdate";
    static constexpr const char* kPasteboardName = "KSLumettaPasteboard";

    // Rows of the sibling-application table.
    enum App { Snapfen = 0, Lumetta = 1, Ombrel = 2, Scrivane = 3 };
    static constexpr int kAppCount = 4;
    static QString urlScheme(int app);       // "snapfen://" ...; empty for no such row
    static QString pasteboardName(int app);  // "KSLumettaPasteboard" ...; empty when none

    static KSPasteboard& shared();

    QImage pasteImage() const { return pasteImage_; }
    void setPasteImage(const QImage& image);
    QString fromApp() const { return fromApp_; }
    void setFromApp(const QString& name) { fromApp_ = name; }
    // The file the image was read from, so that what is made of it keeps its name and
    // metadata; empty when it came without one (the camera's pasteboard). Set before the
    // image: observers read it.
    QString pasteSourcePath() const { return pasteSourcePath_; }
    void setPasteSourcePath(const QString& path) { pasteSourcePath_ = path; }

    // Takes the image waiting on "KSLumettaPasteboard" (the pasteboard keeps it): true
    // when there was one.
    bool readContentsFromApp(const QString& appName);
    // Empties "KSLumettaPasteboard" when it exists and forgets both properties, quietly.
    void clearContents();

    // A whole URL hand-over: the sibling camera's pasteboard first, else the URL's data.
    bool application(const QUrl& url, const QString& sourceApplication);

    bool isAppInstalled(int app) const;
    // Puts the image on "KSLumettaPasteboard" and opens the application, when installed.
    void openApp(int app, const QImage& image);

    // For tests: back to nothing held.
    void resetForTesting();

private:
    KSPasteboard() = default;

    QImage pasteImage_;
    QString fromApp_;
    QString pasteSourcePath_;
};

// The largest file a URL may name.
inline constexpr qint64 kMaxUrlFileBytes = 100LL * 1024 * 1024;

// Loads a URL's contents as an image: regular local files only (a file: URL), at most
// 100 MB, with pictures larger than the editor takes (photoside::max()) on a side decoded
// reduced to fit it. A null image otherwise, with the reason in *error.
QImage loadImageFromUrl(const QUrl& url, QString* error = nullptr);

// A regular picture file of at most maxBytes, decoded by the photo
// decoder within its budget and shrunk (if needed) to fit maxSide x maxSide, upright by its
// orientation and in sRGB (kit::PhotoDecoder), and marked with the file's size when reduced
// (kit/ReducedImage.h); a null image otherwise, with the reason in *error. Safe on any thread.
QImage loadLimitedImage(const QString& path, qint64 maxBytes, int maxSide, QString* error = nullptr);
