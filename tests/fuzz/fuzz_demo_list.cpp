// The demo service's list on any bytes: it never fails, and every item it keeps has string
// addresses that the check allowed.
#include "DemoCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    auto webOnly = [](const QUrl& url) { return url.scheme() == "http" || url.scheme() == "https"; };
    for (const char* list : {"https://demo.example/demophotos/pictures.php", "file:///bundle/assets/demo/demophotos/pictures.php"}) {
        demo_catalogue::DemoList items;
        QString error;
        if (!demo_catalogue::parse(json, QUrl(list), webOnly, &items, &error)) continue;
        for (const QVariantMap& item : items)
            if (!webOnly(QUrl(item.value("thumb").toString())) || !webOnly(QUrl(item.value("full").toString()))) std::abort();
    }
    return 0;
}
