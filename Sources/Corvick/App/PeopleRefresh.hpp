// Keeps the window's people model current: a refresh when the shell first comes up, and another
// whenever the store's endpoint identifiers change in content or order.
#pragma once

#include <QObject>
#include <QStringList>

namespace Corvick {

class Store;

namespace People {
class PeopleModel;
}

class PeopleRefresh : public QObject
{
    Q_OBJECT

public:
    // Both outlive this object.
    PeopleRefresh(Store &store, People::PeopleModel &people, QObject *parent = nullptr);

    // The shell is up: the first refresh (later calls do nothing).
    void start();

private:
    void endpointsChanged();
    void refresh();

    Store &m_store;
    People::PeopleModel &m_people;
    QStringList m_ids;
    bool m_started = false;
};

} // namespace Corvick
