// The preview dataset: identity records and files from the scenario, then the jobs, plans and
// automation the screens show, then the save and the marker.
#include "CorvickCore/Demo/PreviewDataset.hpp"

#include "CorvickCore/Demo/DemoPeople.hpp"
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Routines/PromotionOffers.hpp"
#include "CorvickCore/Routines/RoutineLibrary.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"

#include "PolicyKit/RepeatRule.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>

namespace Corvick::PreviewDataset {

namespace {

using DemoPeople::featuredID;
using DemoPeople::featuredName;
using DemoPeople::featuredPhone;

QString officeMailbox()
{
    return QStringLiteral("office@") + DemoPeople::mailDomain();
}

QString vendorContactAddress()
{
    return QStringLiteral("rick.dunn@") + DemoPeople::mailDomain();
}

// Contacts the installer names itself; the scenario's texts speak of the same people.
const QString webLeadName = QStringLiteral("Kevin Hale");
const QString sisterFirstName = QStringLiteral("Jess");
const QString oneToOneContact = QStringLiteral("Carla Benton");

QList<QJsonObject> rows(const QJsonObject &root, const QString &key)
{
    QList<QJsonObject> objects;
    const QJsonValue value = root.value(key);
    if (!value.isArray())
        return objects;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return {};
        objects.append(element.toObject());
    }
    return objects;
}

QString text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString firstName(const QString &name)
{
    return name.section(QLatin1Char(' '), 0, 0);
}

// The local part is the name lower-cased with each blank made a full stop, nothing else changed.
QString emailFor(const QString &name)
{
    return name.toLower().replace(QLatin1Char(' '), QLatin1Char('.')) + QLatin1Char('@') + DemoPeople::mailDomain();
}

Endpoint endpoint(Endpoint::Kind kind, const QString &value, Endpoint::Resolution resolution)
{
    return Endpoint(std::nullopt, kind, value, resolution);
}

QList<Endpoint> featuredEndpoints()
{
    return {endpoint(Endpoint::Kind::phone, featuredPhone(), Endpoint::Resolution::unresolved),
            endpoint(Endpoint::Kind::email, DemoPeople::featuredEmail(), Endpoint::Resolution::unresolved)};
}

Relationship relationship(const QString &projectID, Relationship::Role role, const QString &place,
                          std::optional<QStringList> facts = std::nullopt)
{
    Relationship r;
    r.projectID = projectID;
    r.role = role;
    r.place = place;
    r.facts = std::move(facts);
    return r;
}

// The featured person with both addresses, unresolved, and one relationship.
Person featuredPerson(Relationship relationship)
{
    return Person{featuredID(), featuredName(), featuredEndpoints(), {std::move(relationship)}};
}

// The identity half: playbook, people, projects, configuration and files.
struct Identity
{
    QList<Person> people;
    ProjectIndex projects;
};

Identity buildIdentity(const QJsonObject &scenario)
{
    const QJsonObject pmg = scenario.value(QLatin1String("pmg")).toObject();
    const QList<QJsonObject> places = rows(pmg, QStringLiteral("places"));
    const QList<QJsonObject> ruleRows = rows(pmg, QStringLiteral("rules"));

    QList<PlaybookRule> rules;
    for (qsizetype i = 0; i < ruleRows.size(); ++i) {
        PlaybookRule rule;
        rule.id = QStringLiteral("rule") + QString::number(i);
        rule.trigger = QStringLiteral("vendor estimate");
        rule.action = text(ruleRows[i], QStringLiteral("text"));
        rule.notes = text(ruleRows[i], QStringLiteral("src"));
        rules.append(rule);
    }

    Identity identity;
    const std::pair<QString, Relationship::Role> roles[] = {{QStringLiteral("owner"), Relationship::Role::owner},
                                                            {QStringLiteral("tenant"), Relationship::Role::tenant}};
    for (qsizetype i = 0; i < places.size(); ++i) {
        for (const auto &[key, role] : roles) {
            const QString name = text(places[i], key);
            if (name == QLatin1String("Unknown"))
                continue;
            Person person;
            person.id =
                name == featuredName() ? featuredID() : QStringLiteral("person%1-%2").arg(QString::number(i), key);
            person.name = name;
            person.endpoints = {endpoint(Endpoint::Kind::email, emailFor(name), Endpoint::Resolution::resolved)};
            person.relationships = {
                relationship(QStringLiteral("pmg"), role, QStringLiteral("place") + QString::number(i))};
            identity.people.append(person);
        }
    }
    identity.people.removeIf([](const Person &person) { return person.id == featuredID(); });
    identity.people.append(
        featuredPerson(relationship(QStringLiteral("pmg"), Relationship::Role::tenant, QStringLiteral("place4"),
                                    QStringList{QStringLiteral("Lease ends Dec 31")})));

    Project pmgProject{QStringLiteral("pmg"), QStringLiteral("Property Management Group"), rules, {}, identity.people};
    for (qsizetype i = 0; i < places.size(); ++i)
        pmgProject.places.append(Place{QStringLiteral("pmg"),
                                       QStringLiteral("place") + QString::number(i),
                                       text(places[i], QStringLiteral("addr")),
                                       {}});

    const Person customer =
        featuredPerson(relationship(QStringLiteral("hco"), Relationship::Role::customer, QStringLiteral("sunrise"),
                                    QStringList{QStringLiteral("Quote for her mother's house")}));
    Project hco{QStringLiteral("hco"),
                QStringLiteral("Handyman Co."),
                {},
                {Place{QStringLiteral("hco"), QStringLiteral("sunrise"), QStringLiteral("18 Pine St"), {}}},
                {customer}};
    Project personal{QStringLiteral("personal"), QStringLiteral("Personal"), {}, {}, {}};
    identity.projects.projects = {pmgProject, hco, personal};
    return identity;
}

Config previewConfig()
{
    Config config;
    WorkApps apps;
    apps.slack = {SlackWorkspace{QStringLiteral("demo-team"), QStringLiteral("PMG team"), QStringLiteral("demo-you"),
                                 DemoPeople::ownerFullName()}};
    apps.basecamp = {BasecampAccount{QStringLiteral("123456"), QStringLiteral("Property Management Group")}};
    config.workApps = apps;
    config.imessage = false;
    config.quo = false;
    config.calendar = false;
    config.mail = false;
    config.myEmails = {officeMailbox()};
    return config;
}

// The jobs and everything hanging off them, built on local lists and handed to the store at once.
class JobBuilder
{
public:
    JobBuilder(const QJsonObject &scenario, const QList<QJsonObject> &places, QDateTime now, QTimeZone zone)
        : m_scenario(scenario)
        , m_places(places)
        , m_now(std::move(now))
        , m_zone(std::move(zone))
    {
    }

    QList<Loop> loops;
    QList<Step> steps;
    QList<Run> runs;
    QList<Conversation> conversations;
    QList<Endpoint> endpoints;

    void build()
    {
        emergency();
        drafts();
        waiting();
        coming();
        waitingOnThem();
        handled();
        featured();
        timed();
        workApps();
    }

private:
    QString placePerson(qsizetype place, const QString &role) const
    {
        return place < m_places.size() ? text(m_places[place], role) : QString();
    }

    Loop &add(const QString &id, const QString &title, const QString &who, const QString &project, LoopState state,
              const QString &why, const QString &quote, const QString &action, const std::optional<QString> &place,
              bool priority, Source source, const std::optional<QString> &person = std::nullopt)
    {
        Loop loop;
        loop.id = id;
        loop.title = title;
        loop.contact = who;
        loop.projectID = project;
        loop.state = state;
        loop.why = why;
        loop.lastMessage = quote;
        loop.action = action;
        loop.placeID = place;
        loop.personID = person;
        loop.source = source;
        loop.origin = LoopOrigin::message;
        loop.doneCondition = QStringLiteral("Review the response");
        loop.handler = QStringLiteral("you");
        loop.handle = featuredPhone();
        loop.line = project.toUpper() + QStringLiteral(" line");
        loop.lineId = QStringLiteral("demo-line");
        loop.lastInboundAt = m_now.addSecs(-1380);
        loop.createdAt = m_now.addSecs(-86400);
        loop.updatedAt = m_now;
        loop.status = state == LoopState::done ? Loop::Status::done : Loop::Status::open;
        if (state == LoopState::waitingOnThem)
            loop.nextCheckAt = m_now.addSecs(86400);
        if (source == Source::calendar)
            loop.startsAt = m_now.addSecs(2700);
        if (priority) {
            loop.urgency = Urgency::priority;
            loop.category = QStringLiteral("emergency");
        }
        loop.transcript = who + QStringLiteral(": ") + quote;
        loops.append(loop);
        return loops.last();
    }

    static Step draftStep(const QString &id)
    {
        Step step;
        step.kind = StepKind::draft;
        step.revision = 1;
        step.conversationVersion = 0;
        step.id = id;
        return step;
    }

    void emergency()
    {
        const QJsonObject item = m_scenario.value(QLatin1String("emergency")).toObject();
        add(QStringLiteral("emergency"), QStringLiteral("Leak through kitchen ceiling · 2417 Alder Ct B"),
            text(item, QStringLiteral("who")), QStringLiteral("pmg"), LoopState::needsYou,
            text(item, QStringLiteral("read")), text(item, QStringLiteral("quote")), QStringLiteral("Dispatch plumber"),
            QStringLiteral("place0"), true, Source::quo);
    }

    void drafts()
    {
        const QList<QJsonObject> items = rows(m_scenario, QStringLiteral("drafts"));
        for (qsizetype c = 0; c < items.size(); ++c) {
            const QJsonObject &item = items[c];
            const QString n = QString::number(c);
            const QString contact = c == 0   ? placePerson(1, QStringLiteral("owner"))
                                    : c == 1 ? featuredName()
                                             : placePerson(3, QStringLiteral("tenant"));
            const QString place = c == 0   ? QStringLiteral("place1")
                                  : c == 1 ? QStringLiteral("sunrise")
                                           : QStringLiteral("place3");
            const QString recipient = c == 0   ? emailFor(placePerson(1, QStringLiteral("owner")))
                                      : c == 1 ? featuredPhone()
                                               : QStringLiteral("+15550100171");
            const Endpoint::Kind kind = c == 0 ? Endpoint::Kind::email : Endpoint::Kind::phone;
            const Source source = c == 0 ? Source::mail : Source::quo;
            const QString conversationID = QStringLiteral("conversation") + n;
            const QString loopID = QStringLiteral("draft") + n;

            Loop &loop = add(loopID, text(item, QStringLiteral("loop")), contact, text(item, QStringLiteral("project")),
                             LoopState::readyForYou, text(item, QStringLiteral("why")),
                             text(item.value(QLatin1String("trigger")).toObject(), QStringLiteral("quote")),
                             QStringLiteral("Open"), place, false, source,
                             c == 1 ? std::optional<QString>(featuredID()) : std::nullopt);
            const Endpoint address = endpoint(kind, recipient, Endpoint::Resolution::unresolved);
            loop.conversationIDs = {conversationID};

            Conversation conversation;
            conversation.id = conversationID;
            conversation.channel = source;
            conversation.account = c == 0 ? officeMailbox() : QStringLiteral("demo-line");
            conversation.participantIDs = {address.id};
            conversations.append(conversation);
            endpoints.append(address);

            Step step = draftStep(QStringLiteral("step") + n);
            step.sender = conversation.account;
            step.destinations = {recipient};
            step.conversationID = conversationID;
            step.channel = c == 0 ? Channel::email : Channel::text;
            step.to = recipient;
            step.subject = text(item, QStringLiteral("subject"));
            step.body = text(item, QStringLiteral("body"));
            step.why = text(item, QStringLiteral("why"));
            step.by = QStringLiteral("Claude");
            StepLifecycle::plan(step, StepStatus::pending);
            step.loopID = loopID;
            step.runID = QStringLiteral("run") + n;
            step.createdAt = m_now;
            steps.append(step);

            if (c == 0)
                firstDraftExtras(loopID);
        }
    }

    void firstDraftExtras(const QString &loopID)
    {
        const QJsonObject story = m_scenario.value(QLatin1String("loop")).toObject();
        const QJsonObject runObject = story.value(QLatin1String("run")).toObject();
        Run run;
        run.id = QStringLiteral("run0");
        run.loopID = loopID;
        run.runner = QStringLiteral("claude");
        run.task = QStringLiteral("Send estimate to owner");
        run.state = QStringLiteral("done");
        run.summary = text(runObject, QStringLiteral("line"));
        run.startedAt = m_now.addSecs(-38);
        run.endedAt = m_now;
        const QJsonArray timeline = runObject.value(QLatin1String("timeline")).toArray();
        for (qsizetype i = 0; i < timeline.size(); ++i) {
            const QJsonArray element = timeline.at(i).toArray();
            run.events.append(RunEvent{m_now.addSecs(5 * i - 38), QStringLiteral("tool"),
                                       element.at(1).toString() + QStringLiteral(" · ") + element.at(2).toString()});
        }
        runs.append(run);

        Step holding = draftStep(QStringLiteral("holding"));
        holding.dependsOn = {QStringLiteral("step0")};
        holding.sender = officeMailbox();
        holding.destinations = {vendorContactAddress()};
        holding.channel = Channel::email;
        holding.to = vendorContactAddress();
        holding.subject = QStringLiteral("22 Oak Ave");
        holding.body = DemoPeople::holdingReply();
        holding.why = QStringLiteral("Unlocks when step 1 is sent");
        holding.by = QStringLiteral("Claude");
        StepLifecycle::plan(holding, StepStatus::pending);
        holding.loopID = loopID;
        holding.createdAt = m_now.addSecs(1);
        steps.append(holding);

        Step later = draftStep(QStringLiteral("later"));
        later.dependsOn = {QStringLiteral("step0")};
        later.channel = Channel::email;
        later.to = vendorContactAddress();
        later.subject = QStringLiteral("Pass the owner's decision to Garage Door Co.");
        later.body = QStringLiteral("Drafted when ") + firstName(placePerson(1, QStringLiteral("owner"))) +
                     QStringLiteral(" replies");
        later.why = QStringLiteral("Wait for owner's decision");
        later.by = QStringLiteral("Corvick");
        StepLifecycle::plan(later, StepStatus::later);
        later.loopID = loopID;
        later.createdAt = m_now.addSecs(2);
        steps.append(later);

        QStringList messages;
        for (const QJsonValue &value : story.value(QLatin1String("convo")).toArray()) {
            const QJsonObject message = value.toObject();
            messages.append(text(message, QStringLiteral("who")) + QStringLiteral(" · ") +
                            text(message, QStringLiteral("at")) + QLatin1Char('\n') +
                            text(message, QStringLiteral("text")));
        }
        Loop &loop = loops.last();
        loop.nextCheckAt = m_now.addSecs(86400);
        loop.doneCondition = QStringLiteral("Garage Door Co. confirms the install");
        loop.transcript = messages.join(QStringLiteral("\n\n"));
    }

    void waiting()
    {
        const QString contacts[] = {webLeadName,
                                    placePerson(2, QStringLiteral("tenant")),
                                    QStringLiteral("Unknown caller"),
                                    QStringLiteral("Dental Office"),
                                    sisterFirstName,
                                    QStringLiteral("Owner needed")};
        const QList<QJsonObject> items = rows(m_scenario, QStringLiteral("waiting"));
        // The contact table has six entries; the scenario has six items.
        for (qsizetype c = 0; c < items.size() && c < qsizetype(std::size(contacts)); ++c) {
            const QJsonObject &item = items[c];
            const std::optional<QString> place = c == 1   ? std::optional<QString>(QStringLiteral("place2"))
                                                 : c == 5 ? std::optional<QString>(QStringLiteral("place5"))
                                                          : std::nullopt;
            add(QStringLiteral("waiting") + QString::number(c), text(item, QStringLiteral("text")), contacts[c],
                text(item, QStringLiteral("project")), c == 5 ? LoopState::needsInput : LoopState::needsYou, QString(),
                text(item, QStringLiteral("quote")), text(item, QStringLiteral("verb")), place, false, Source::quo);
        }
    }

    void coming()
    {
        const QList<QJsonObject> items = rows(m_scenario, QStringLiteral("coming"));
        for (qsizetype c = 0; c < items.size(); ++c)
            add(QStringLiteral("coming") + QString::number(c), text(items[c], QStringLiteral("text")),
                QStringLiteral("Calendar"), text(items[c], QStringLiteral("project")), LoopState::needsYou, QString(),
                QString(), text(items[c], QStringLiteral("verb")), std::nullopt, false, Source::calendar);
    }

    void waitingOnThem()
    {
        const QList<QJsonObject> items = rows(m_scenario, QStringLiteral("waitingThem"));
        for (qsizetype c = 0; c < items.size(); ++c)
            add(QStringLiteral("them") + QString::number(c), text(items[c], QStringLiteral("text")),
                QStringLiteral("Waiting for a reply"), text(items[c], QStringLiteral("project")),
                LoopState::waitingOnThem, QString(), QString(), QStringLiteral("Open"), std::nullopt, false,
                Source::quo);
    }

    void handled()
    {
        const QList<QJsonObject> items = rows(m_scenario, QStringLiteral("handled"));
        for (qsizetype c = 0; c < items.size(); ++c)
            add(QStringLiteral("done") + QString::number(c), text(items[c], QStringLiteral("text")),
                QStringLiteral("Handled"), QStringLiteral("pmg"), LoopState::done,
                text(items[c], QStringLiteral("meta")), QString(), QStringLiteral("Open"), std::nullopt, false,
                Source::quo);
    }

    void featured()
    {
        add(QStringLiteral("tamsel-renewal"),
            QStringLiteral("Can ") + firstName(featuredName()) + QStringLiteral(" renew for 6 months instead of 12?"),
            featuredName(), QStringLiteral("pmg"), LoopState::needsYou, QString(),
            QStringLiteral("Is a 6-month renewal possible?"), QStringLiteral("Draft reply"), QStringLiteral("place4"),
            false, Source::quo, featuredID());
        add(QStringLiteral("tamsel-history"), QStringLiteral("Dishwasher repair, vendor confirmed done"),
            featuredName(), QStringLiteral("pmg"), LoopState::done, QString(), QString(), QStringLiteral("Open"),
            QStringLiteral("place4"), false, Source::quo, featuredID());
    }

    // The first 09:00 on that weekday strictly after now, in the owner's zone.
    QDateTime nextNine(int dayOfWeek) const
    {
        const QDate today = m_now.toTimeZone(m_zone).date();
        for (int offset = 0; offset <= 8; ++offset) {
            const QDate date = today.addDays(offset);
            if (date.dayOfWeek() != dayOfWeek)
                continue;
            if (const auto at = PolicyKit::resolveLocalTime(date, QTime(9, 0), m_zone); at && *at > m_now)
                return *at;
        }
        return m_now.addDays(7);
    }

    void timed()
    {
        const QDateTime thursdayNine = nextNine(Qt::Thursday);
        const QDateTime mondayNine = nextNine(Qt::Monday);
        const QDateTime twoDays = m_now.addSecs(172800);
        const QString twoDaysText = QLocale(QLocale::English, QLocale::UnitedStates)
                                        .toString(twoDays.toTimeZone(m_zone).date(), QStringLiteral("MMMM d"));
        struct Row
        {
            QString id;
            QString who;
            Source source;
            WhenKind kind;
            QString title;
            QString quote;
            QDateTime date;
        };
        const Row table[] = {
            {QStringLiteral("timed-text"), QStringLiteral("Handyman Co."), Source::imessage, WhenKind::appointment,
             QStringLiteral("Vendor visit"), QStringLiteral("I can do Thursday between 9 and 11"), thursdayNine},
            {QStringLiteral("timed-email"), QStringLiteral("Utility Co."), Source::mail, WhenKind::deadline,
             QStringLiteral("Invoice due"), QStringLiteral("Invoice due ") + twoDaysText, twoDays},
            {QStringLiteral("timed-promise"), firstName(placePerson(1, QStringLiteral("owner"))), Source::imessage,
             WhenKind::promise, QStringLiteral("Send the estimate"), QStringLiteral("I'll send it Monday"), mondayNine},
        };
        for (const Row &row : table) {
            Loop &loop = add(row.id, row.title, row.who, QStringLiteral("personal"),
                             row.kind == WhenKind::promise ? LoopState::promised : LoopState::waitingOnThem, QString(),
                             row.quote, QStringLiteral("Open"), std::nullopt, false, row.source);
            loop.whenKind = row.kind;
            loop.whenEvidence = row.quote;
            if (row.kind == WhenKind::appointment) {
                loop.startsAt = row.date;
                loop.endsAt = row.date.addSecs(7200);
            } else {
                loop.dueAt = row.date;
            }
        }
    }

    void workApps()
    {
        struct Row
        {
            Source source;
            QString who;
            QString title;
            QString quote;
            QString id;
            QString account;
            QString line;
            QString openURL;
            QString reply;
        };
        const Row table[] = {
            {Source::slack, QStringLiteral("Owen Price"), QStringLiteral("Confirm the unit key handoff · Slack DM"),
             QStringLiteral("I can meet you at the unit at 3. Does that work?"),
             QStringLiteral("slack:demo-team:demo-channel"), QStringLiteral("demo-team"), QStringLiteral("PMG team"),
             QStringLiteral("slack://channel?team=demo-team&id=demo-channel"),
             QStringLiteral("Yes, 3 works. I'll bring the keys.")},
            {Source::basecamp, QStringLiteral("Rita Gomez"), QStringLiteral("Review the turnover checklist · Basecamp"),
             QStringLiteral("Can you review the turnover checklist before the walkthrough?"),
             QStringLiteral("basecamp:123456:42:99"), QStringLiteral("123456"),
             QStringLiteral("Property Management Group"),
             QStringLiteral("https://3.basecamp.com/123456/buckets/42/messages/99"),
             QStringLiteral("I'll review the checklist before the walkthrough.")},
        };
        for (const Row &row : table) {
            add(row.id, row.title, row.who, QStringLiteral("pmg"), LoopState::needsYou, QString(), row.quote,
                QStringLiteral("Review reply"), std::nullopt, false, row.source);
            const QString value = toWord(row.source) + QStringLiteral(":demo-person");
            const Endpoint handle = endpoint(Endpoint::Kind::handle, value, Endpoint::Resolution::unresolved);
            endpoints.append(handle);
            Conversation conversation;
            conversation.id = row.id;
            conversation.channel = row.source;
            conversation.account = row.account;
            conversation.participantIDs = {handle.id};
            conversations.append(conversation);

            Loop &loop = loops.last();
            loop.handle = value;
            loop.line = row.line;
            loop.lineId = row.account;
            loop.conversationIDs = {row.id};
            loop.openURL = row.openURL;

            Step step = draftStep(row.id + QStringLiteral(":draft"));
            step.sender = row.account;
            step.destinations = {value};
            step.conversationID = row.id;
            step.channel = stepChannel(row.source);
            step.to = value;
            step.subject = row.title;
            step.body = row.reply;
            step.why = QStringLiteral("Reply for your review");
            step.by = QStringLiteral("Draft");
            StepLifecycle::plan(step, StepStatus::pending);
            step.loopID = row.id;
            step.createdAt = m_now;
            steps.append(step);
        }
    }

    const QJsonObject &m_scenario;
    const QList<QJsonObject> &m_places;
    QDateTime m_now;
    QTimeZone m_zone;
};

void installRoutines(Store &store, const QTimeZone &zone)
{
    store.setRoutines({});
    store.setHeldSends({});
    store.promotionOffers().clear();
    store.trustLadder() = PolicyKit::TrustLadder(10);
    const QList<PolicyKit::Routine> &starters = RoutineLibrary::starters();
    for (qsizetype i = 0; i < 3 && i < starters.size(); ++i)
        RoutineStore::applyRoutine(store, starters[i], zone);
    PolicyKit::Routine followUp = starters.last();
    followUp.projectID = QStringLiteral("hco");
    followUp.title = QStringLiteral("HCO quote follow-up");
    followUp.recipientClasses = {PolicyKit::RecipientClass(QStringLiteral("customer")),
                                 PolicyKit::RecipientClass(QStringLiteral("lead"))};
    RoutineStore::applyRoutine(store, followUp, zone);
}

void recordCleanApprovals(Store &store, const PolicyKit::TrustKey &key, const QString &version)
{
    for (int i = 0; i < 12; ++i) {
        if (store.trustLadder().recordApproval(key, version, false))
            store.promotionOffers().insert(PromotionOffers::identifier(key, version));
    }
}

void installTrustAndHeldSend(Store &store, const QDateTime &now)
{
    const PolicyKit::Routine routine = store.routines().last();
    const PolicyKit::TrustKey customer(routine.id(), PolicyKit::ActionClass::Send,
                                       PolicyKit::RecipientClass("customer"));
    recordCleanApprovals(store, customer, routine.version);

    const std::optional<qsizetype> stepAt = store.approvalIndex(QStringLiteral("step1"));
    const std::optional<qsizetype> loopAt = store.index(QStringLiteral("draft1"));
    if (!stepAt || !loopAt)
        return;
    store.trustLadder().promote(customer, routine.version, PolicyKit::TrustLevel::Auto,
                                PolicyKit::Duration::seconds(120));
    store.promotionOffers().clear();
    const PolicyKit::TrustKey lead(routine.id(), PolicyKit::ActionClass::Send, PolicyKit::RecipientClass("lead"));
    recordCleanApprovals(store, lead, routine.version);

    store.editAllSteps([&](QList<Step> &steps) {
        Step &step = steps[*stepAt];
        step.routineID = routine.id();
        step.runID.reset();
        step.body = QStringLiteral("Just checking in. Do you have an update?");
    });
    store.editLoop(*loopAt, [&](Loop &edited) { edited.handler = QStringLiteral("routine:") + routine.id(); });

    const Step step = store.steps().at(*stepAt);
    const QString hash = SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt}.hash();
    HeldSend held;
    held.stepID = step.id;
    held.revision = step.revision;
    held.payloadHash = hash;
    held.routineID = routine.id();
    held.routineVersion = routine.version;
    held.heldSince = now;
    held.releaseAt = now.addSecs(120);
    held.state = HeldSend::State::holding;
    store.editHeldSends([&](QList<HeldSend> &sends) { sends.append(held); });
}

void installPeopleConversations(Store &store, const QDateTime &now)
{
    const QString numbers[] = {QStringLiteral("+15550100188"), QStringLiteral("+15550100189"),
                               QStringLiteral("+15550100190")};
    QList<Endpoint> added;
    for (const QString &number : numbers)
        added.append(endpoint(Endpoint::Kind::phone, number, Endpoint::Resolution::unresolved));
    store.editEndpoints([&](QList<Endpoint> &endpoints) { endpoints.append(added); });

    const QString oneToOneID = QStringLiteral("people-") + firstName(oneToOneContact).toLower();
    Conversation oneToOne;
    oneToOne.id = oneToOneID;
    oneToOne.channel = Source::imessage;
    oneToOne.account = QStringLiteral("personal");
    oneToOne.participantIDs = {added[0].id};
    oneToOne.lastActivityAt = now.addSecs(-600);
    Conversation group;
    group.id = QStringLiteral("people-group");
    group.channel = Source::imessage;
    group.account = QStringLiteral("personal");
    group.participantIDs = {added[1].id, added[2].id};
    group.isGroup = true;
    group.lastActivityAt = now.addSecs(-1800);
    store.editConversations([&](QList<Conversation> &conversations) { conversations << oneToOne << group; });

    ThreadCtx thread;
    thread.id = oneToOneID;
    thread.source = Source::imessage;
    thread.contact = oneToOneContact;
    thread.handle = numbers[0];
    const Entry first{now.addSecs(-900), Entry::Who::them, std::nullopt,
                      QStringLiteral("Can we talk about the repair tomorrow?"), false};
    const Entry second{now.addSecs(-600), Entry::Who::me, std::nullopt, QStringLiteral("Yes, tomorrow works."), false};
    store.messageIndex().insert(LedgerMessage::fromThread(thread, first));
    store.messageIndex().insert(LedgerMessage::fromThread(thread, second));

    ThreadCtx groupThread;
    groupThread.id = group.id;
    groupThread.source = Source::imessage;
    groupThread.contact = QStringLiteral("Group conversation");
    groupThread.handle = QStringLiteral("group");
    groupThread.isGroup = true;
    const Entry thanks{now.addSecs(-1800), Entry::Who::them, std::nullopt, QStringLiteral("Thanks, see you there."),
                       false};
    store.messageIndex().insert(LedgerMessage::fromThread(groupThread, thanks));
}

} // namespace

namespace {

// Seeding a demo folder again runs the preview again and leaves the fixtures' jobs as they were:
// the jobs the preview does not make are kept, with their steps, runs and conversations, and the
// endpoints those conversations and the kept people name. Everything else is the preview's afresh.
template <typename Record, typename Keep>
QList<Record> keepingOthers(QList<Record> fresh, const QList<Record> &existing, const Keep &keep)
{
    QSet<QString> made;
    for (const Record &record : fresh)
        made.insert(record.id);
    for (const Record &record : existing)
        if (!made.contains(record.id) && keep(record))
            fresh.append(record);
    return fresh;
}

// A project the preview makes keeps the places, people and rules an earlier seeding added to it;
// other projects stay whole.
ProjectIndex keepingOthers(ProjectIndex fresh, const ProjectIndex &existing)
{
    const auto all = [](const auto &) { return true; };
    QList<Project> others;
    for (const Project &project : existing.projects) {
        const auto same = std::find_if(fresh.projects.begin(), fresh.projects.end(),
                                       [&](const Project &p) { return p.id == project.id; });
        if (same == fresh.projects.end()) {
            others.append(project);
            continue;
        }
        same->places = keepingOthers(same->places, project.places, all);
        same->people = keepingOthers(same->people, project.people, all);
        same->playbook = keepingOthers(same->playbook, project.playbook, all);
    }
    fresh.projects.append(others);
    return fresh;
}

} // namespace

QJsonObject previewScenario()
{
    QFile file(QStringLiteral(":/demo/PreviewScenario.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw CorvickError(QStringLiteral("The demo scenario is missing."));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw CorvickError(QStringLiteral("The demo scenario does not parse: ") + error.errorString());
    return document.object();
}

void install(Store &store, const QTimeZone &zone)
{
    const QJsonObject scenario = previewScenario();
    // Whole seconds: the store writes dates without fractions, so a reload compares equal.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(store.clock().now().toSecsSinceEpoch(), Qt::UTC);
    const QList<QJsonObject> places = rows(scenario.value(QLatin1String("pmg")).toObject(), QStringLiteral("places"));

    // Seeding again runs the preview again and leaves what the fixtures added as it was.
    const Identity identity = buildIdentity(scenario);
    store.setProjects(keepingOthers(identity.projects, store.projects()));
    ConfigFile::write(store.home(), previewConfig());
    ProjectsFile::write(store.home(), store.projects());

    QList<Endpoint> endpoints;
    for (const Person &person : identity.people)
        endpoints.append(person.endpoints);

    JobBuilder jobs(scenario, places, now, zone);
    jobs.build();
    endpoints.append(jobs.endpoints);
    const QList<Loop> loops = keepingOthers(jobs.loops, store.loops(), [](const Loop &) { return true; });
    QSet<QString> keptJobs;
    QSet<QString> keptConversations;
    for (qsizetype i = jobs.loops.size(); i < loops.size(); ++i) {
        keptJobs.insert(loops[i].id);
        for (const QString &id : loops[i].conversationIDs)
            keptConversations.insert(id);
    }
    const auto ofKeptJob = [&](const auto &record) { return record.loopID && keptJobs.contains(*record.loopID); };
    const QList<Conversation> conversations =
        keepingOthers(jobs.conversations, store.conversations(),
                      [&](const Conversation &conversation) { return keptConversations.contains(conversation.id); });
    QSet<QString> keptEndpoints;
    for (const Conversation &conversation : conversations)
        keptEndpoints.unite(QSet<QString>(conversation.participantIDs.cbegin(), conversation.participantIDs.cend()));
    for (const Project &project : store.projects().projects)
        for (const Person &person : project.people)
            for (const Endpoint &endpoint : person.endpoints)
                keptEndpoints.insert(endpoint.id);
    // The messages of every other conversation go with it: the preview writes its own again, and
    // the history-scan fixture reads its threads again, dated anew.
    const QStringList ledger = store.messageIndex().conversationIDs();
    store.messageIndex().removeConversations(QSet<QString>(ledger.cbegin(), ledger.cend()) - keptConversations);
    store.setLoops(loops);
    store.setSteps(keepingOthers(jobs.steps, store.steps(), ofKeptJob));
    store.setRuns(
        keepingOthers(jobs.runs, store.runs(), [&](const Run &run) { return keptJobs.contains(run.loopID); }));
    store.setConversations(conversations);
    store.setEndpoints(keepingOthers(endpoints, store.endpoints(),
                                     [&](const Endpoint &endpoint) { return keptEndpoints.contains(endpoint.id); }));

    for (const Loop &loop : jobs.loops)
        finishEvaluation(store, loop.id, now);

    QList<SourceFreshness> freshness;
    for (const char *id : {"Messages", "Quo", "Mail", "Calendar", "Slack", "Basecamp"})
        freshness.append(
            SourceFreshness{QString::fromLatin1(id), std::nullopt, now.addSecs(-120), std::nullopt, std::nullopt});
    store.setFreshness(freshness);

    installRoutines(store, zone);
    installTrustAndHeldSend(store, now);
    installPeopleConversations(store, now);

    if (!store.save())
        throw CorvickError(store.lastError().value_or(QStringLiteral("Couldn't save demo data.")));
    DemoMarker::write(store.home());
}

} // namespace Corvick::PreviewDataset
