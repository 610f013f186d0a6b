// The scan fixture: canned threads, the source that offers them, and the extractor's rules.
#include "CorvickCore/Demo/ScanFixture.hpp"

#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QHash>

namespace Corvick {

namespace {

const QString place = QStringLiteral("22 Oak Ave");
const QString project = QStringLiteral("pmg");
constexpr double confidence = 0.4;

QString tenantFirstName()
{
    return DemoPeople::featuredName().section(QLatin1Char(' '), 0, 0);
}

ThreadCtx thread(const QString &id, const QString &contact, const QString &handle, Entry::Who who, const QString &text,
                 const QDateTime &at)
{
    ThreadCtx result;
    result.id = id;
    result.source = handle.contains(QLatin1Char('@')) ? Source::mail : Source::imessage;
    result.contact = contact;
    result.handle = handle;
    result.entries = {Entry{at.addSecs(-3600), who, std::nullopt, text, false}};
    return result;
}

// Finished after one page, whatever it is asked.
class FixtureSource : public ScanSource
{
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("Fixture"); }
    QCoro::Task<ScanPage> collect(QDateTime, std::optional<QString>) override
    {
        co_return ScanPage{ScanFixture::threads(QDateTime::currentDateTimeUtc()), std::nullopt, true};
    }
};

QList<EvidenceRef> evidence(const QList<const LedgerMessage *> &messages)
{
    QList<EvidenceRef> refs;
    refs.reserve(messages.size());
    for (const LedgerMessage *message : messages)
        refs.append(EvidenceRef{message->id, message->conversationID, message->at});
    return refs;
}

Observation observation(Observation::Kind kind, const QString &name, const QStringList &endpoints,
                        const std::optional<QString> &placeAddress, const std::optional<Relationship::Role> &role,
                        const std::optional<RequestType> &requestType, const QString &text,
                        const QList<const LedgerMessage *> &messages)
{
    return makeObservation(kind, name, endpoints, project, placeAddress, role, requestType, text, evidence(messages),
                           confidence, QStringLiteral("scan"));
}

} // namespace

QList<ThreadCtx> ScanFixture::threads(const QDateTime &at)
{
    const QString tenant = tenantFirstName();
    const QString key = QStringLiteral("scan:") + tenant.toLower();
    return {
        thread(QStringLiteral("scan:vendor"), QStringLiteral("Garage Door Co."), QStringLiteral("+15550100101"),
               Entry::Who::them, QStringLiteral("Garage door estimate for 22 Oak Ave: $640"), at),
        thread(QStringLiteral("scan:owner"), DemoPeople::oakOwnerName(), QStringLiteral("+15550100102"), Entry::Who::me,
               QStringLiteral("Forwarding the estimate for 22 Oak Ave. Please approve or decline."), at),
        thread(key + QStringLiteral(":text"), tenant, QStringLiteral("+15550100103"), Entry::Who::them,
               QStringLiteral("Thanks"), at),
        thread(key + QStringLiteral(":email"), tenant, DemoPeople::featuredEmail(), Entry::Who::them,
               QStringLiteral("Thanks"), at),
    };
}

QCoro::Task<void> ScanFixture::install(Store &store)
{
    const QList<std::shared_ptr<ScanSource>> sources{std::make_shared<FixtureSource>()};
    const auto extractor = std::make_shared<FixtureScanExtractor>();
    QCoro::Task<void> run = ScanJob::run(store, sources, extractor, 2, 20);
    co_await std::move(run);
}

QCoro::Task<QList<Observation>> FixtureScanExtractor::extract(ScanBatch messages, ProjectIndex,
                                                              ConnectorKit::CancelToken)
{
    co_return observations(messages);
}

QList<Observation> FixtureScanExtractor::observations(ScanBatch messages)
{
    QList<Observation> result;
    // One person per handle, named by its first message, with all of the handle's messages.
    QHash<QString, QList<const LedgerMessage *>> byHandle;
    QStringList handles;
    for (const LedgerMessage *message : messages) {
        if (!byHandle.contains(message->handle))
            handles.append(message->handle);
        byHandle[message->handle].append(message);
    }
    for (const QString &handle : handles) {
        const QList<const LedgerMessage *> &group = byHandle.value(handle);
        if (!handle.isEmpty())
            result.append(observation(Observation::Kind::person, group.first()->name, {handle}, std::nullopt,
                                      std::nullopt, std::nullopt, QString(), group));
    }

    QList<const LedgerMessage *> property;
    for (const LedgerMessage *message : messages)
        if (message->text.contains(place))
            property.append(message);
    if (property.isEmpty())
        return result;
    result.append(observation(Observation::Kind::project, QStringLiteral("PMG"), {}, std::nullopt, std::nullopt,
                              std::nullopt, QString(), property));
    result.append(
        observation(Observation::Kind::place, place, {}, place, std::nullopt, std::nullopt, QString(), property));

    QList<const LedgerMessage *> estimates;
    for (const LedgerMessage *message : property)
        if (message->direction == LedgerMessage::Direction::outbound &&
            Text::containsFolded(message->text, QStringLiteral("estimate")))
            estimates.append(message);
    if (estimates.isEmpty())
        return result;
    const LedgerMessage &first = *estimates.first();
    result.append(observation(Observation::Kind::placeRole, first.name, {first.handle}, place,
                              Relationship::Role::owner, std::nullopt, QString(), estimates));
    result.append(observation(Observation::Kind::decisionOwner, first.name, {first.handle}, place,
                              Relationship::Role::owner, RequestType::vendorEstimate, QString(), estimates));
    result.append(observation(Observation::Kind::playbook, QStringLiteral("Vendor estimates go to the owner"), {},
                              place, Relationship::Role::owner, RequestType::vendorEstimate,
                              QStringLiteral("Forward vendor estimates to the property owner for a decision"),
                              property));
    return result;
}

} // namespace Corvick
