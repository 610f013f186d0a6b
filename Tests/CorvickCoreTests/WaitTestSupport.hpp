// A store for the wait tests: a job about a garage door with a confirmed tenant (phone only) and a
// confirmed vendor (phone and e-mail), their conversations filed through the store, and builders
// of steps and routines. The owner lives in New York; the clock stands at Tuesday 15:05.
#pragma once

#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "StoreTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace WaitTest {

inline const QTimeZone kZone("America/New_York");

// A wall time in New York, as UTC.
inline QDateTime local(int month, int day, int hour, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms), kZone).toUTC();
}

// Tuesday 2026-02-24 15:05 in New York.
inline const QDateTime kAsked = local(2, 24, 15, 5);

inline const QString kTenantPhone = QStringLiteral("+1 555 000 1111");
inline const QString kVendorPhone = QStringLiteral("+1 555 000 2222");
inline const QString kVendorEmail = QStringLiteral("office@westside.example");

inline Corvick::Step sentStep(const QString &id, const QString &body, const QString &to = kTenantPhone,
                              const QString &loopID = QStringLiteral("L1"))
{
    Corvick::Step step;
    step.id = id;
    step.loopID = loopID;
    step.kind = Corvick::StepKind::draft;
    step.status = QStringLiteral("sent");
    step.channel = Corvick::Channel::text;
    step.to = to;
    step.destinations = {to};
    step.sender = QStringLiteral("+15559990000");
    step.conversationID = QStringLiteral("tenant");
    step.body = body;
    step.why = QStringLiteral("Book the visit");
    step.by = QStringLiteral("Draft");
    step.createdAt = kAsked.addSecs(-600);
    return step;
}

inline Corvick::Step dependent(const QString &id, const QStringList &dependsOn, const QString &status,
                               Corvick::StepKind kind = Corvick::StepKind::draft,
                               const QString &loopID = QStringLiteral("L1"))
{
    Corvick::Step step = sentStep(id, QStringLiteral("Great, see you then"));
    step.loopID = loopID;
    step.kind = kind;
    step.status = status;
    step.dependsOn = dependsOn;
    return step;
}

inline PolicyKit::Routine routine(const QString &id, PolicyKit::RoutineTrigger trigger,
                                  QList<PolicyKit::RecipientClass> classes, QStringList rules = {},
                                  PolicyKit::Routine::Status status = PolicyKit::Routine::Status::Active,
                                  std::optional<QString> projectID = std::nullopt)
{
    return PolicyKit::Routine(id, QStringLiteral("v1"), QStringLiteral("Routine ") + id, std::move(trigger),
                              std::move(projectID), std::move(rules), {}, std::move(classes), status, {});
}

inline PolicyKit::RoutineTrigger nextCheck()
{
    return PolicyKit::RoutineTrigger{PolicyKit::RoutineTrigger::NextCheck{}};
}

// Members are public so that tables of cases can arrange the store through lambdas.
class Fixture : public CorvickTest::TempDirTest
{
public:
    Corvick::ManualClock clock{kAsked};
    std::unique_ptr<Corvick::Store> store;
    QString tenantParty;
    QString vendorParty;

    int folders = 0;

    // Each call opens a store in a fresh folder, so a table of cases may start over per case.
    void SetUp() override
    {
        store.reset();
        clock.set(kAsked);
        store = std::make_unique<Corvick::Store>(path(QStringLiteral("home%1").arg(folders++)), clock);
        ASSERT_FALSE(store->readOnly());
        using Corvick::Endpoint;
        Corvick::Project project;
        project.id = QStringLiteral("P1");
        project.name = QStringLiteral("Elm Street");
        Corvick::Person tina;
        tina.id = QStringLiteral("tina");
        tina.name = QStringLiteral("Tina Tenant");
        tina.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, kTenantPhone, Endpoint::Resolution::resolved,
                                   {QStringLiteral("tina")})};
        Corvick::Person westside;
        westside.id = QStringLiteral("westside");
        westside.name = QStringLiteral("Westside Plumbing");
        westside.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::phone, kVendorPhone,
                                       Endpoint::Resolution::resolved, {QStringLiteral("westside")}),
                              Endpoint(std::nullopt, Endpoint::Kind::email, kVendorEmail,
                                       Endpoint::Resolution::resolved, {QStringLiteral("westside")})};
        project.people = {tina, westside};
        store->editableProjects().projects = {project};

        observe(QStringLiteral("tenant"), kTenantPhone, {});
        observe(QStringLiteral("vendor"), kVendorPhone, {});

        Corvick::Loop loop;
        loop.id = QStringLiteral("L1");
        loop.title = QStringLiteral("Garage door");
        loop.subjectText = QStringLiteral("garage door");
        loop.projectID = QStringLiteral("P1");
        loop.state = Corvick::LoopState::readyForYou;
        loop.reply = QStringLiteral("Suggested reply");
        loop.createdAt = kAsked.addDays(-1);
        loop.updatedAt = loop.createdAt;
        loop.lastInboundAt = loop.createdAt;
        loop.conversationIDs = {QStringLiteral("tenant")};
        const auto tenant = Corvick::Parties::make(QStringLiteral("tina"), QStringLiteral("phone:5550001111"),
                                                   QStringLiteral("Tina Tenant"), Corvick::Relationship::Role::tenant,
                                                   Corvick::LoopParty::LinkedBy::sender, 1, true);
        const auto vendor =
            Corvick::Parties::make(QStringLiteral("westside"), std::nullopt, QStringLiteral("Westside Plumbing"),
                                   Corvick::Relationship::Role::vendor, Corvick::LoopParty::LinkedBy::place, 1, true);
        tenantParty = tenant.id;
        vendorParty = vendor.id;
        loop.parties = QList<Corvick::LoopParty>{tenant, vendor};
        store->setLoops({loop});
    }

    // Files messages of one conversation; `who` "them" is the party, "me" the owner.
    void observe(const QString &conversation, const QString &handle,
                 const QList<std::pair<QDateTime, QString>> &inbound, bool fromOwner = false)
    {
        Corvick::ThreadCtx thread;
        thread.id = conversation;
        thread.source = Corvick::Source::quo;
        thread.handle = handle;
        thread.contact = QStringLiteral("Contact");
        thread.participants = {handle};
        for (const auto &[at, text] : inbound) {
            Corvick::Entry entry;
            entry.at = at;
            entry.who = fromOwner ? Corvick::Entry::Who::me : Corvick::Entry::Who::them;
            entry.text = text;
            thread.entries.append(entry);
        }
        store->observe(thread);
    }

    void addSteps(const QList<Corvick::Step> &steps)
    {
        store->editAllSteps([&](QList<Corvick::Step> &list) { list.append(steps); });
    }

    [[nodiscard]] const Corvick::Step *step(const QString &id) const
    {
        for (const Corvick::Step &candidate : store->steps())
            if (candidate.id == id)
                return &candidate;
        return nullptr;
    }

    [[nodiscard]] qsizetype count(const QString &id) const
    {
        return std::count_if(store->steps().begin(), store->steps().end(),
                             [&](const Corvick::Step &candidate) { return candidate.id == id; });
    }

    [[nodiscard]] const Corvick::Loop &job(const QString &id = QStringLiteral("L1")) const
    {
        return store->loops().at(*store->index(id));
    }
};

} // namespace WaitTest
