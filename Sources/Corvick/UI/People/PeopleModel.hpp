// The contact names of the store's addresses and the owner's own addresses, read through the
// application's PeopleLookup (the Contacts, Mail and Accounts databases) off the main thread. The
// main window owns one for its whole life.
#pragma once

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Platform/PeopleLookup.hpp"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <utility>

namespace Corvick {
class Store;
}

namespace Corvick::People {

class PeopleModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the main window")

public:
    using Names = QMap<QString, QString>;
    using Mine = QSet<QString>;

    // Without a lookup a refresh reads nothing.
    explicit PeopleModel(PeopleLookup lookup = {}, QObject *parent = nullptr);

    /// @brief Contact display name by endpoint identifier.
    [[nodiscard]] const Names &names() const { return m_names; }
    /// @brief The owner's own addresses.
    [[nodiscard]] const Mine &mine() const { return m_mine; }

    // Rebuilds both lookups; never throws. A refresh that a newer one overtook drops its result,
    // so a slow old read never overwrites a newer one. Nothing at all for demo data.
    QCoro::Task<void> refresh(Store &store);

    // How many refreshes started (demo data starts none) and how many published (the tests' and
    // the benchmark's view of them).
    [[nodiscard]] quint64 started() const { return m_started; }
    [[nodiscard]] int published() const { return m_published; }

Q_SIGNALS:
    void changed();

private:
    PeopleLookup m_lookup;
    Names m_names;
    Mine m_mine;
    quint64 m_started = 0;
    int m_published = 0;
};

} // namespace Corvick::People
