// Feeds arbitrary bytes as config.json to the configuration merge. Either the merge refuses with
// the "couldn't be read" sentence (and nothing would be written), or it yields pretty sorted JSON
// that reads back as a configuration and keeps every key this program does not know.
#include "CorvickCore/Persistence/ConfigMerge.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Config config;
    config.pollSeconds = 45;
    QByteArray merged;
    try {
        merged = ConfigMerge::merge(bytes, config);
    } catch (const Error &error) {
        if (!error.message().startsWith(QString::fromUtf16(ConfigMerge::unreadablePrefix)))
            abort();
        return 0;
    }
    const QJsonObject before = Json::parseObject(bytes);
    const QJsonObject after = Json::parseObject(merged);
    if (Json::pretty(after) != merged)
        abort();
    const QJsonObject known = Config().toJson();
    for (auto it = before.begin(); it != before.end(); ++it) {
        static const QStringList optional{"quoApiKey", "claudePath", "codexPath", "agentModel", "workApps"};
        if (!known.contains(it.key()) && !optional.contains(it.key()) && after.value(it.key()) != it.value())
            abort();
    }
    if (ConfigMerge::decode(merged).pollSeconds != 45)
        abort();
    return 0;
}
