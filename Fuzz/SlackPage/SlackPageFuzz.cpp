// Feeds arbitrary bytes to the reader of Slack message pages. A body it takes must be a successful
// reply to the JSON document reader as well, with the same messages, fields and cursor.
#include "CorvickCore/SlackConnector/SlackPage.hpp"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto page = SlackPage::read(bytes);
    if (!page)
        return 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        abort();
    const QJsonValue ok = document.object().value(QLatin1String("ok"));
    if (!ok.isBool() || !ok.toBool() || !(SlackPage::of(document.object()) == *page))
        abort();
    return 0;
}
