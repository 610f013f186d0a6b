// The people model's refresh as the window runs it.
#include "Corvick/App/PeopleRefresh.hpp"

#include "Corvick/UI/People/PeopleModel.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <qcoro/qcorotask.h>

namespace Corvick {

namespace {

QStringList endpointIDs(const Store &store)
{
    QStringList ids;
    for (const Endpoint &endpoint : store.endpoints())
        ids.append(endpoint.id);
    return ids;
}

} // namespace

PeopleRefresh::PeopleRefresh(Store &store, People::PeopleModel &people, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_people(people)
{
    connect(&store, &Store::endpointsChanged, this, &PeopleRefresh::endpointsChanged);
}

void PeopleRefresh::start()
{
    if (m_started)
        return;
    m_started = true;
    m_ids = endpointIDs(m_store);
    refresh();
}

void PeopleRefresh::endpointsChanged()
{
    if (!m_started)
        return;
    QStringList ids = endpointIDs(m_store);
    if (ids == m_ids)
        return;
    m_ids = std::move(ids);
    refresh();
}

void PeopleRefresh::refresh()
{
    // The model drops the result of a refresh a newer one overtook.
    QCoro::connect(m_people.refresh(m_store), this, [] {});
}

} // namespace Corvick
