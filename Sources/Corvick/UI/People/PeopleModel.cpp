// The people model's refresh.
#include "Corvick/UI/People/PeopleModel.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QPointer>

namespace Corvick::People {

PeopleModel::PeopleModel(PeopleLookup lookup, QObject *parent)
    : QObject(parent)
    , m_lookup(std::move(lookup))
{
}

QCoro::Task<void> PeopleModel::refresh(Store &store)
{
    if (store.isDemoData() || !m_lookup)
        co_return;
    const quint64 generation = ++m_started;
    QList<Endpoint> endpoints = store.endpoints();
    QStringList configured = store.config().myEmails;
    QPointer<PeopleModel> self(this);
    std::pair<Names, Mine> result;
    try {
        QCoro::Task<std::pair<Names, Mine>> task =
            offMain([lookup = m_lookup, endpoints = std::move(endpoints), configured = std::move(configured)] {
                return lookup(endpoints, configured);
            });
        result = co_await task;
    } catch (const std::exception &) {
        // The readers fail silently; nothing reaches here short of a bug in them.
        co_return;
    }
    if (!self || generation != self->m_started)
        co_return;
    self->m_names = std::move(result.first);
    self->m_mine = std::move(result.second);
    ++self->m_published;
    Q_EMIT self->changed();
}

} // namespace Corvick::People
