// Publishing deep links and recording opened jobs as seen.
#include "Corvick/UI/Shell/Router.hpp"

#include "CorvickCore/Store/Store.hpp"

#include <QTimer>

#include <algorithm>

namespace Corvick {

void Router::setPendingLink(std::optional<DeepLink> link)
{
    m_pending = std::move(link);
    Q_EMIT pendingLinkChanged();
}

void Router::open(std::optional<DeepLink> link, Store &store, Origin origin)
{
    setPendingLink(link);
    if (link && link->kind == DeepLink::Kind::loop && origin == Origin::owner) {
        if (const auto position = store.index(link->id)) {
            QList<Loop> loops = store.loops();
            Loop &loop = loops[*position];
            qint64 latest = 0;
            for (const Conversation &conversation : store.conversations())
                if (loop.conversationIDs.contains(conversation.id))
                    latest = std::max(latest, conversation.activityVersion);
            loop.lastSeenActivityVersion = latest;
            store.setLoops(std::move(loops));
            store.save();
        }
    }
    Q_EMIT showRequested();
}

void Router::clearLater(const DeepLink &link)
{
    QTimer::singleShot(0, this, [this, link] {
        if (m_pending && *m_pending == link)
            setPendingLink(std::nullopt);
    });
}

} // namespace Corvick
