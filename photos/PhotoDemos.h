#pragma once
// The demo pictures: a list of pictures from the product's web service (or, by default,
// the catalogue shipped in the bundle, read through the same requests), shuffled once per
// run and kept, and the download of one full-size picture at a time with progress.
//
// The service's address is $LUMETTA_DEMO_URL, else the user default "demoBaseURL", else
// the bundle's "assets/demo" folder as a file: URL. The list is base + "/demophotos/
// pictures.php": a JSON array of objects with string "thumb" and "full" URLs (relative
// ones are taken relative to the list's address). Only http(s) addresses are fetched, and
// the bundled catalogue's own files (DemoRequest); items naming anything else are dropped.
// The list may be 1 MiB, a picture 100 MB.
//
// Requests run on the GUI thread (the network access manager's); files of the bundled
// catalogue are read, and pictures decoded, on workers. Callbacks come on the GUI thread.

#include "DemoRequest.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QVector>
#include <functional>


class PhotoDemosDelegate {
public:
    virtual ~PhotoDemosDelegate() = default;
    virtual void demoPhotoDownloadProgress(double progress) = 0;   // 0 to 1
};

class PhotoDemos : public QObject {
    Q_OBJECT
public:
    using DemoList = QVector<QVariantMap>;
    // ok false: the list could not be read or parsed (the reason is in the log); the list
    // is then empty and the next call tries again.
    using ListCompletion = std::function<void(const DemoList& list, bool ok)>;
    // error empty with an image; otherwise a text for the person. Never called for a
    // download that was cancelled or superseded.
    using ImageCompletion = std::function<void(const QImage& image, const QString& error)>;

    static QUrl defaultBaseUrl();
    static QUrl baseUrl();

    explicit PhotoDemos(QObject* parent = nullptr);
    ~PhotoDemos() override;

    void setDelegate(PhotoDemosDelegate* delegate);   // must also be a QObject (held weakly)
    void setBaseUrl(const QUrl& url) { base_ = url; }
    QUrl listUrl() const;

    // The shuffled list: at once when this run has it, else after fetching.
    void fetchJsonWithCompletion(ListCompletion completion);
    const DemoList& savedJsonArray() const { return savedJsonArray_; }
    bool hasSavedJsonArray() const { return haveList_; }

    // Downloads one picture; a running download is cancelled first. Reports progress 0 at
    // once, then as bytes arrive.
    void fetchImageUrl(const QUrl& url, ImageCompletion completion);
    bool isDownloading() const { return downloadTask_ != nullptr; }
    void cancelDownload();

    // The items of a list reply, relative URLs resolved against `listUrl`. Items that are
    // not objects with string "thumb" and "full", or whose addresses may not be fetched
    // (DemoRequest::isAllowed; a list from the service names no file), are dropped. False
    // with the reason when the text is not a JSON array.
    static bool parseList(const QByteArray& json, const QUrl& listUrl, DemoList* list, QString* error);

private:
    void listFinished(const QUrl& url, const QByteArray& body, QString error);
    void downloadFinished(const QByteArray& body, const QString& error, quint64 generation);

    QUrl base_;
    DemoList savedJsonArray_;
    bool haveList_ = false;
    QPointer<DemoRequest> listRequest_;
    QVector<ListCompletion> listWaiters_;
    QPointer<DemoRequest> downloadTask_;
    ImageCompletion backgroundSessionCompletionHandler_;
    quint64 downloadGeneration_ = 0;
    PhotoDemosDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
};
