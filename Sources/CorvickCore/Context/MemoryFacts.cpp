// Making and reading approved memory facts.
#include "CorvickCore/Context/MemoryFacts.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::MemoryFacts {

MemoryFact make(const MemoryScope &scope, RequestType requestType, SlotName slot, QByteArray value,
                const QDateTime &now)
{
    MemoryFact fact;
    fact.id = Text::newIdentifier();
    fact.scope = scope;
    fact.requestType = requestType;
    fact.slot = slot;
    fact.value = std::move(value);
    fact.approvedAt = now;
    fact.approvalOrder = double(now.toMSecsSinceEpoch()) / 1000.0;
    return fact;
}

void check(SlotName slot, const QByteArray &value)
{
    switch (slot) {
    case SlotName::who:
        (void)read<QList<Participant>>(value);
        return;
    case SlotName::about:
        (void)read<Subject>(value);
        return;
    case SlotName::requestType:
        (void)read<RequestType>(value);
        return;
    case SlotName::decisionOwner:
        (void)read<DecisionOwner>(value);
        return;
    case SlotName::playbook:
        (void)read<QList<PlaybookRule>>(value);
        return;
    case SlotName::constraints:
        (void)read<QList<ContextConstraint>>(value);
        return;
    case SlotName::history:
        (void)read<QStringList>(value);
        return;
    }
}

double approvalTime(const MemoryFact &fact)
{
    if (fact.approvalOrder)
        return *fact.approvalOrder;
    return double(fact.approvedAt.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace Corvick::MemoryFacts
