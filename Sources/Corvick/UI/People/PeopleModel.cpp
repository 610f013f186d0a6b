// The people model's refresh.
#include "Corvick/UI/People/PeopleModel.hpp"

#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/MailSource.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QPointer>

namespace Corvick::People {

PeopleModel::PeopleModel(QObject *parent)
    : QObject(parent)
{
}

std::pair<PeopleModel::Names, PeopleModel::Mine> PeopleModel::read(const QList<Endpoint> &endpoints,
                                                                   const QStringList &configured)
{
    // This task's own lookup: the Contacts databases load on the first name asked for, once.
    Contacts contacts;
    Names names;
    for (const Endpoint &endpoint : endpoints) {
        if (const std::optional<QString> name = contacts.name(endpoint.value))
            names.insert(endpoint.id, *name);
    }
    Mine mine;
    try {
        MailSource::Opened opened = MailSource::open();
        mine = MailSource::myAddresses(opened.db, MailSource::accountEmails(), configured);
    } catch (const std::exception &) {
        mine = Mine(configured.cbegin(), configured.cend());
    }
    return {std::move(names), std::move(mine)};
}

QCoro::Task<void> PeopleModel::refresh(Store &store)
{
    if (store.isDemoData())
        co_return;
    const quint64 generation = ++m_started;
    QList<Endpoint> endpoints = store.endpoints();
    QStringList configured = store.config().myEmails;
    QPointer<PeopleModel> self(this);
    std::pair<Names, Mine> result;
    try {
        auto work = [endpoints = std::move(endpoints), configured = std::move(configured)] {
            return read(endpoints, configured);
        };
        QCoro::Task<std::pair<Names, Mine>> task = offMain(std::move(work));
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
