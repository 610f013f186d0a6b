#include "CorvickCore/Gateway/ScheduledSends.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick::ScheduledSends {

namespace {
bool isActive(const HeldSend &send)
{
    return send.kind() == HeldSend::Kind::scheduled &&
           (send.state == HeldSend::State::holding || send.state == HeldSend::State::needsYou);
}
} // namespace

std::optional<HeldSend> activeSchedule(const Store &store, const QString &stepID)
{
    for (const HeldSend &send : store.heldSends())
        if (send.stepID == stepID && isActive(send))
            return send;
    return std::nullopt;
}

void cancelScheduledSend(Store &store, const QString &heldSendID)
{
    if (store.readOnly())
        return;
    const QList<HeldSend> &held = store.heldSends();
    const auto found = std::find_if(held.cbegin(), held.cend(),
                                    [&](const HeldSend &send) { return send.id == heldSendID && isActive(send); });
    if (found == held.cend())
        return;
    const qsizetype position = found - held.cbegin();
    const HeldSend before = *found;
    store.editHeldSends([&](QList<HeldSend> &sends) {
        sends[position].state = HeldSend::State::cancelled;
        sends[position].approval.reset();
    });
    if (!store.save()) {
        store.editHeldSends([&](QList<HeldSend> &sends) { sends[position] = before; });
        throw CorvickError(QStringLiteral("Couldn't cancel the scheduled send."));
    }
}

} // namespace Corvick::ScheduledSends
