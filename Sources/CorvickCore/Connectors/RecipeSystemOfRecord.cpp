#include "CorvickCore/Connectors/RecipeSystemOfRecord.hpp"

#include <functional>

namespace Corvick {

namespace {
using ConnectorKit::Party;

bool declares(const ConnectorKit::RecipeRunner &runner, const char *capability)
{
    return runner.recipe().capabilities.count(QLatin1String(capability)) > 0;
}

DecisionOwner ownerOf(const Party &party)
{
    return DecisionOwner{DecisionOwner::Kind::owner, party.id, std::nullopt, party.emails + party.phones};
}

Participant participantOf(const Party &party, Relationship::Role role)
{
    const QString endpoint = !party.emails.isEmpty()   ? party.emails.first()
                             : !party.phones.isEmpty() ? party.phones.first()
                                                       : QString();
    return Participant{party.id, party.name, endpoint, role, std::nullopt};
}
// The walk the four questions share: each runner that declares the capability, in order; the
// first failure fails the question and drops what earlier runners gave. The question and the
// conversion come as std::function, not as the callers' lambdas, whose types have no linkage and
// would be fields of the coroutine's frame.
template <typename Out, typename Item>
QCoro::Task<QList<Out>>
walk(RecipeSystemOfRecord::Runners runners, const char *capability,
     std::function<QCoro::Task<ConnectorKit::CapabilityResult<Item>>(ConnectorKit::RecipeRunner &)> call,
     std::function<void(const Item &, QList<Out> &)> convert)
{
    QList<Out> out;
    for (const auto &runner : runners) {
        if (!declares(*runner, capability))
            continue;
        const auto result = co_await call(*runner);
        for (const auto &record : result.items)
            convert(record, out);
    }
    co_return out;
}
} // namespace

QCoro::Task<ContextFrame> RecipeSystemOfRecord::lookup(ResolverInput input, ContextFrame partial)
{
    ContextFrame frame;
    if (partial.decisionOwner && partial.decisionOwner->confidence >= 0.7)
        co_return frame;
    const auto match = input.projects.place(input.thread.transcript());
    if (!match)
        co_return frame;
    const QString address = match->second.address;
    // Copied before the first await: nothing of this object is read once the lookup has suspended.
    const Runners runners = runners_;
    const SlotSource source = source_;
    for (const auto &runner : runners) {
        const auto places = co_await runner->findPlace(address);
        if (places.items.size() != 1 || !declares(*runner, "owners"))
            continue;
        const auto owners = co_await runner->owners(places.items.first().id);
        if (owners.items.size() != 1)
            continue;
        frame.decisionOwner =
            Slot<DecisionOwner>{ownerOf(owners.items.first()), source, 0.4,
                                QStringLiteral("Property owner; decision authority needs confirmation")};
    }
    co_return frame;
}

QCoro::Task<QList<DecisionOwner>> RecipeSystemOfRecord::owners(QString placeID)
{
    return walk<DecisionOwner, Party>(
        runners_, "owners", [placeID](ConnectorKit::RecipeRunner &r) { return r.owners(placeID); },
        [](const Party &party, QList<DecisionOwner> &out) { out.append(ownerOf(party)); });
}

QCoro::Task<QList<Participant>> RecipeSystemOfRecord::tenants(QString placeID)
{
    return walk<Participant, Party>(
        runners_, "tenants", [placeID](ConnectorKit::RecipeRunner &r) { return r.tenants(placeID); },
        [](const Party &party, QList<Participant> &out) {
            out.append(participantOf(party, Relationship::Role::tenant));
        });
}

QCoro::Task<QStringList> RecipeSystemOfRecord::openWorkOrders(QString placeID)
{
    return walk<QString, ConnectorKit::WorkOrder>(
        runners_, "openWorkOrders", [placeID](ConnectorKit::RecipeRunner &r) { return r.openWorkOrders(placeID); },
        [](const ConnectorKit::WorkOrder &order, QStringList &out) { out.append(order.describe()); });
}

QCoro::Task<QList<Participant>> RecipeSystemOfRecord::vendor(QString name)
{
    return walk<Participant, Party>(
        runners_, "vendors", [](ConnectorKit::RecipeRunner &r) { return r.vendors(); },
        [name](const Party &party, QList<Participant> &out) {
            // An empty name names nobody.
            if (!name.isEmpty() && party.name.contains(name, Qt::CaseInsensitive))
                out.append(participantOf(party, Relationship::Role::vendor));
        });
}

} // namespace Corvick
