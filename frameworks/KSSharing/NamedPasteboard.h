#pragma once
// A named pasteboard on the desktop: a per-user store that the maker's applications share,
// one folder per name, holding at most one image. The store and its folders are private to
// the user (made 0700; one that is a link, another user's or writable by others is not
// used) and the image is an owner-only private file (PrivateFiles.h), so other users cannot
// read, plant or redirect images; it outlives the process until its images are cleared.

#include <QImage>
#include <QString>
#include <optional>

class NamedPasteboard {
public:
    // The store's folder: $KS_PASTEBOARD_DIR, else ~/.local/share/ks-pasteboards.
    static QString storeDirectory();
    static void setStoreDirectory(const QString& dir);   // tests; empty restores the default

    // Names are letters, digits, '.', '-' and '_' only; anything else names no pasteboard.
    static bool isValidName(const QString& name);

    // The pasteboard with this name when it exists; never creates one.
    static std::optional<NamedPasteboard> find(const QString& name);
    // The pasteboard with this name, created when missing; nullopt when it cannot be.
    static std::optional<NamedPasteboard> findOrCreate(const QString& name);

    QString name() const { return name_; }
    bool hasImage() const;
    QImage image() const;                  // null when it holds none; at most photoside::max() on a side
    bool setImage(const QImage& image);    // replaces the image; false when it cannot be written
    void clearImages();

private:
    explicit NamedPasteboard(QString name, QString folder) : name_(std::move(name)), folder_(std::move(folder)) {}
    QString imagePath() const;

    QString name_;
    QString folder_;
};
