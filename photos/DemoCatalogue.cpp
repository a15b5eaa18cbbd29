/*
 * Turns the demo list's bytes into entries whose "thumb" and "full" are absolute addresses that
 * the caller's check accepts, with each item's other fields kept as they came.
 */
#include "DemoCatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace demo_catalogue {

bool parse(const QByteArray& json, const QUrl& listUrl, const AddressCheck& allowed, DemoList* list, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    if (!document.isArray()) {
        *error = "the reply is not a list";
        return false;
    }
    // Cleared only once the text is known to be an array, so on a failure the caller's list is
    // left as it was.
    list->clear();
    for (const QJsonValue& value : document.array()) {
        const QJsonObject item = value.toObject();
        if (!value.isObject() || !item.value("thumb").isString() || !item.value("full").isString()) continue;
        // A relative address is taken against the list's own: "thumbs/a.jpg" under
        // ".../demophotos/pictures.php" becomes ".../demophotos/thumbs/a.jpg".
        const QUrl thumb = listUrl.resolved(QUrl(item.value("thumb").toString()));
        const QUrl full = listUrl.resolved(QUrl(item.value("full").toString()));
        if (!thumb.isValid() || !full.isValid() || !allowed(thumb) || !allowed(full)) continue;
        QVariantMap entry = item.toVariantMap();
        entry.insert("thumb", thumb.toString());
        entry.insert("full", full.toString());
        list->push_back(entry);
    }
    return true;
}

} // namespace demo_catalogue
