#pragma once
// The shared holder of an image handed over by another of the maker's applications.
// Setting the image posts "KSPasteBoardUpdate" (object: this holder) every time.

#include <QImage>
#include <QImageReader>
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
};

// The largest side the editor takes; larger photos are decoded reduced to it.
inline constexpr int kMaxLoadedSide = 4096;
// The largest file a URL may name.
inline constexpr qint64 kMaxUrlFileBytes = 100LL * 1024 * 1024;

// Loads a URL's contents as an image: regular local files only (a file: URL), at most
// 100 MB, with pictures larger than 4096 on a side decoded reduced to fit it. A null image
// otherwise, with the reason in *error.
QImage loadImageFromUrl(const QUrl& url, QString* error = nullptr);

// A regular picture file of at most maxBytes and 100 million pixels, decoded within an
// allocation limit and shrunk (if needed) to fit maxSide x maxSide, upright by its
// orientation; a null image otherwise, with the reason in *error. Safe on any thread.
QImage loadLimitedImage(const QString& path, qint64 maxBytes, int maxSide, QString* error = nullptr);

// Reads the reader's image with the process's allocation limit at least `megabytes` MiB for
// the read (never lowered below what it was). Safe on any thread; such reads take turns.
QImage readWithAllocationLimit(QImageReader& reader, int megabytes);
