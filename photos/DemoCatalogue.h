#pragma once
// The demo service's list, read from its bytes: a JSON array of objects with string "thumb"
// and "full" addresses, relative ones taken against the list's own address. Items that are
// not such objects, whose addresses are not valid, or that the caller does not allow, are
// dropped. Plain Qt
// Core, so that the fuzz target takes it whole.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QVector>
#include <functional>

namespace demo_catalogue {

using DemoList = QVector<QVariantMap>;
using AddressCheck = std::function<bool(const QUrl&)>;

// False, with the reason, when the text is not a JSON array.
bool parse(const QByteArray& json, const QUrl& listUrl, const AddressCheck& allowed, DemoList* list, QString* error);

} // namespace demo_catalogue
