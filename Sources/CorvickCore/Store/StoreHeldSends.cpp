// The store's edits of one held send at a time, which tell the tracking what the next save writes
// and the next scheduled-send check looks at.
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

void Store::editHeldSend(qsizetype position, const std::function<void(HeldSend &)> &edit)
{
    beforeChange();
    m_changed.insert(&m_heldSends);
    m_heldSendTracking.markOne(position);
    const auto done =
        qScopeGuard([this, position, id = m_heldSends.at(position).id, stepID = m_heldSends.at(position).stepID] {
            if (m_heldSends.at(position).id != id || m_heldSends.at(position).stepID != stepID)
                m_heldSendTracking.identifiersChanged();
            Q_EMIT heldSendsChanged();
        });
    edit(m_heldSends[position]);
}

void Store::appendHeldSend(HeldSend send)
{
    beforeChange();
    m_changed.insert(&m_heldSends);
    m_heldSends.append(std::move(send));
    m_heldSendTracking.appended(m_heldSends);
    Q_EMIT heldSendsChanged();
}

std::optional<qsizetype> Store::heldSendPosition(const QString &id) const
{
    return m_heldSendTracking.firstPosition(m_heldSends, id);
}

} // namespace Corvick
