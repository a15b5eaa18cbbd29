#pragma once
// Hand-over by photo-library reference: opens a sibling application with a URL that
// names a photo, and receives such URLs by fetching the photo's full image.
// The photo library itself is reached through an asset source the owner installs.

#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// A photo of the library, by its local identifier, or by its older asset-library URL.
struct PhotoAssetReference {
    enum class Kind { Photos, AssetLibrary };
    Kind kind = Kind::Photos;
    QString localIdentifier;   // Photos
    QUrl representationUrl;    // AssetLibrary
};

class KSAppSwitcher {
public:
    static constexpr const char* kUpdateNotification = "ksAppSwitcherDidUpdate";
    static constexpr int kAppCount = 6;
    static QString urlScheme(int app);   // empty for no such row

    // Finds a photo by local identifier or by asset-library URL; returns its full image,
    // or a null image when there is no such photo. Installed by the photo library's owner.
    struct AssetSource {
        std::function<bool(const QString& localIdentifier)> existsWithLocalIdentifier;
        std::function<bool(const QString& assetLibraryUrl)> existsWithAssetLibraryUrl;
        std::function<QImage(const QString& key, bool isAssetLibraryUrl)> fullImage;
    };

    static KSAppSwitcher& shared();

    void setAssetSource(AssetSource source) { source_ = std::move(source); }
    QImage receivedImage() const { return receivedImage_; }

    bool isAppInstalled(int app) const;
    void openApp(int app, const PhotoAssetReference& asset);

    // URLs arrive as text: identifiers are case-sensitive, so they are not parsed as URLs.
    bool application(const QString& url, const QString& sourceApplication);
    bool application(const QString& url);   // with no options: always true

    // What a received URL names: the rest after "<scheme>://".
    static QString stripScheme(const QString& url);
    // The asset-library URL or the local identifier a received URL names, when the photo exists.
    std::optional<QString> solvePHAssetFromALAssetURL(const QString& url) const;
    std::optional<QString> solvePHAssetFromLocalIdentifierURL(const QString& url) const;
    void postUpdateNotification();

private:
    KSAppSwitcher() = default;

    AssetSource source_;
    QImage receivedImage_;
};
