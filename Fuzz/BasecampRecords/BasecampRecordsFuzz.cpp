// Feeds arbitrary bytes to the Basecamp reader's text handling: the cursor and the stored token
// must write back to text that reads back the same; a linked URL may only ever yield a path the
// read client allows; and records of any shape turn into at most one well-formed thread.
#include "CorvickCore/BasecampAuth/BasecampToken.hpp"
#include "CorvickCore/BasecampConnector/BasecampConnector.hpp"
#include "CorvickCore/BasecampConnector/BasecampCursor.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

namespace {
// Four checks run in turn on the same input, and each aborts when its property breaks. The cursor
// and token checks take Json::JsonError as a normal refusal, so any other exception ends the run.
// The link and thread checks share this account, whose id 99 returns in the expected
// "basecamp:99:" prefixes.
const BasecampAccount account{QStringLiteral("99"), QStringLiteral("Builders")};

void cursorRoundTrip(const QByteArray &bytes)
{
    try {
        // Compares two encodings, not the input, since accepted bytes may be spelled differently
        // from what encode() writes.
        const QByteArray text = BasecampCursor::decode(bytes).encode();
        const BasecampCursor again = BasecampCursor::decode(text);
        if (again.encode() != text)
            abort();
    } catch (const Json::JsonError &) {
    }
}

void tokenRoundTrip(const QByteArray &bytes)
{
    try {
        const BasecampToken token = BasecampToken::decode(bytes);
        const BasecampToken again = BasecampToken::decode(token.encode());
        // Equality catches a changed value; comparing the encodings catches text that differs for
        // equal tokens.
        if (!(again == token) || again.encode() != token.encode())
            abort();
    } catch (const Json::JsonError &) {
    }
}

void linkedPath(const QByteArray &bytes)
{
    static const BasecampConnector connector(
        account, {}, {}, nullptr, std::make_shared<ConnectorKit::URLSessionTransport>(), nullptr, std::nullopt,
        Clock::system(), QStringLiteral("https://api.example.test/"));
    const QString text = QString::fromUtf8(bytes);
    for (const QString &url : {text, QStringLiteral("https://api.example.test/99/") + text}) {
        const auto path = connector.linkedPath(url);
        if (path && !BasecampConnector::allowed(*path))
            abort();
    }
}

void thread(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QList<QJsonObject> records;
    // Non-objects become empty objects, so [1, {}] gives two records. A failed parse or a
    // top-level object gives an empty array here.
    for (const QJsonValue &value : document.array())
        records.append(value.toObject());
    if (document.isObject())
        records.append(document.object());
    // records.first() below needs at least one record.
    if (records.isEmpty())
        return;
    const auto built = BasecampConnector::threadOf(account, QStringLiteral("1"), records.first(), records);
    if (!built)
        return;
    // A built thread holds one entry per record, so none may be dropped or merged, even empty
    // ones.
    if (built->entries.size() != records.size() || !built->id.startsWith(QLatin1String("basecamp:99:")) ||
        !built->handle.startsWith(QLatin1String("basecamp:99:")))
        abort();
    // Entries must run oldest to newest; equal times are allowed.
    for (qsizetype i = 1; i < built->entries.size(); ++i)
        if (built->entries[i].at < built->entries[i - 1].at)
            abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    cursorRoundTrip(bytes);
    tokenRoundTrip(bytes);
    linkedPath(bytes);
    thread(bytes);
    return 0;
}
