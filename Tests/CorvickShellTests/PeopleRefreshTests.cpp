// The window's people refresh: once the shell is up, and again whenever the store's endpoint
// identifiers change in content or order; an edit that keeps them starts nothing. Under a
// temporary HOME with a fixture address book, so the published names show what a refresh read.
#include "Corvick/App/PeopleRefresh.hpp"
#include "Corvick/Readers/LocalPeopleLookup.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickTests/SourceFixtures.hpp"

#include <qcoro/qcorosignal.h>

#include <functional>

namespace PeopleRefreshTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

Endpoint endpoint(const QString &value)
{
    return Endpoint(std::nullopt, Endpoint::kindFor(value), value);
}

// Resumes once the model's published state satisfies `done`.
QCoro::Task<void> until(People::PeopleModel &model, std::function<bool()> done)
{
    while (!done())
        co_await qCoro(&model, &People::PeopleModel::changed);
}

class PeopleRefreshTest : public HomeTest
{
protected:
    ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<Store> store;

    void SetUp() override
    {
        HomeTest::SetUp();
        QDir().mkpath(path(QStringLiteral("data")));
        store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        store->setEndpoints({endpoint(QStringLiteral("5550100101")), endpoint(QStringLiteral("5550100102"))});
    }
};

TEST_F(PeopleRefreshTest, RefreshesWhenUpAndWhenTheEndpointIDsChange)
{
    {
        ContactsDb book(path());
        book.card(text("Ana"), text("Ruiz"), nullptr, {text("555-010-0101")});
        book.card(text("Ben"), text("Ode"), nullptr, {text("555-010-0104")});
    }
    People::PeopleModel people(&Corvick::LocalPeopleLookup::read);
    PeopleRefresh refresh(*store, people);

    // Before the shell is up, a change starts nothing.
    store->editEndpoints([](QList<Endpoint> &list) { list.append(endpoint(QStringLiteral("5550100103"))); });
    EXPECT_EQ(people.started(), 0u);

    refresh.start();
    refresh.start();
    EXPECT_EQ(people.started(), 1u);
    runTask(until(people, [&] { return people.published() == 1; }));
    EXPECT_EQ(people.names(),
              (People::PeopleModel::Names{{endpoint(QStringLiteral("5550100101")).id, QStringLiteral("Ana Ruiz")}}));

    struct Case
    {
        const char *what;
        std::function<void(QList<Endpoint> &)> edit;
        bool refreshes;
    };
    const Case cases[] = {
        {"an endpoint tied to a person", [](QList<Endpoint> &list) { list[0].personIDs = {QStringLiteral("P1")}; },
         false},
        {"an edit that changes nothing", [](QList<Endpoint> &) {}, false},
        {"an endpoint added", [](QList<Endpoint> &list) { list.append(endpoint(QStringLiteral("5550100104"))); }, true},
        {"the order changed", [](QList<Endpoint> &list) { list.swapItemsAt(0, 1); }, true},
        {"an endpoint removed", [](QList<Endpoint> &list) { list.removeAt(2); }, true},
    };
    for (const Case &c : cases) {
        const quint64 before = people.started();
        store->editEndpoints(c.edit);
        EXPECT_EQ(people.started(), before + (c.refreshes ? 1 : 0)) << c.what;
    }

    // A refresh reads the endpoints as they are when it starts: Ben's number is one by now.
    store->editEndpoints([](QList<Endpoint> &list) { list.removeAt(0); });
    const QString ben = endpoint(QStringLiteral("5550100104")).id;
    runTask(until(people, [&] { return people.names().contains(ben); }));
    EXPECT_EQ(people.names(),
              (People::PeopleModel::Names{{endpoint(QStringLiteral("5550100101")).id, QStringLiteral("Ana Ruiz")},
                                          {endpoint(QStringLiteral("5550100104")).id, QStringLiteral("Ben Ode")}}));
}

} // namespace
} // namespace PeopleRefreshTestsFile
