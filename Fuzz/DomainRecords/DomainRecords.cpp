// Feeds arbitrary bytes to the stored-record readers and the deep-link parser. Readers may refuse
// with Json::JsonError only; whatever they accept must write back to text that reads back the same.
#include "CorvickCore/Domain/Chat.hpp"
#include "CorvickCore/Domain/CloudSync.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/ConnectorState.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Cursors.hpp"
#include "CorvickCore/Domain/DeepLink.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Observation.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "../RoundTrip.hpp"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <cstdlib>

using FuzzCheck::roundTrip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto link = Corvick::DeepLink::parse(QString::fromUtf8(bytes))) {
        if (Corvick::DeepLink::parse(link->url()) != link)
            std::abort();
    }

    // The demo marker test must answer for any bytes, and a marker is a marker only as one object.
    if (Corvick::DemoMarker::matches(bytes) && !QJsonDocument::fromJson(bytes).isObject())
        std::abort();

    QJsonObject object;
    try {
        object = Corvick::Json::parseObject(bytes);
    } catch (const Corvick::Json::JsonError &) {
        return 0;
    }
    roundTrip<Corvick::Loop>(object);
    roundTrip<Corvick::Step>(object);
    roundTrip<Corvick::Config>(object);
    roundTrip<Corvick::Cursors>(object);
    roundTrip<Corvick::ProjectIndex>(object);
    roundTrip<Corvick::Run>(object);
    roundTrip<Corvick::SendAttempt>(object);
    roundTrip<Corvick::HeldSend>(object);
    roundTrip<Corvick::Endpoint>(object);
    roundTrip<Corvick::Conversation>(object);
    roundTrip<Corvick::SourceFreshness>(object);
    roundTrip<Corvick::ContextFrame>(object);
    roundTrip<Corvick::MemoryFact>(object);
    roundTrip<Corvick::ContextQuestion>(object);
    roundTrip<Corvick::ProposedRule>(object);
    roundTrip<Corvick::Observation>(object);
    roundTrip<Corvick::ScanState>(object);
    roundTrip<Corvick::Chat>(object);
    roundTrip<Corvick::ConnectorState>(object);
    roundTrip<Corvick::CloudSyncPayload::Payload>(object);
    return 0;
}
