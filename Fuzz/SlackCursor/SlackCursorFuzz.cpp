// Feeds arbitrary bytes to the Slack cursor reader and to the merge of saved message groups. A
// cursor that reads must write back to text that reads back the same; merged groups must write
// back to text that merges back to the same groups.
#include "CorvickCore/SlackConnector/SlackCursor.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const SlackCursor cursor = SlackCursor::decode(bytes);
        const QByteArray text = cursor.encode();
        const SlackCursor again = SlackCursor::decode(text);
        if (!(again == cursor) || again.encode() != text)
            abort();
    } catch (const Json::JsonError &) {
    }
    try {
        SlackGroups groups{{QStringLiteral(""), {QJsonObject{{"ts", "1.0"}}}}};
        mergeSavedGroups(groups, bytes);
        const QByteArray text = encodeGroups(groups);
        SlackGroups again;
        mergeSavedGroups(again, text);
        if (again != groups)
            abort();
    } catch (const Json::JsonError &) {
    }
    return 0;
}
