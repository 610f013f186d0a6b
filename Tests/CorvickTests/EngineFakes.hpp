// Recording fakes of the engine's neighbours and a fixture with a real store in a temporary
// folder. The readers' fakes are called on the background pool, so they guard their records.
#pragma once

#include "Corvick/Engine/Engine.hpp"
#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Platform/WakeSource.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <coroutine>
#include <vector>

#include <mutex>
#include <ostream>

namespace EngineTest {

using namespace Corvick;

inline QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'780'000'000 + seconds, Qt::UTC);
}

inline ThreadCtx thread(const QString &id, const QString &handle, QList<qint64> entryTimes = {100})
{
    ThreadCtx thread;
    thread.id = id;
    thread.handle = handle;
    thread.contact = QStringLiteral("Ann");
    for (qint64 seconds : entryTimes)
        thread.entries.append(Entry{at(seconds), Entry::Who::them, std::nullopt, QStringLiteral("hello"), false});
    return thread;
}

inline Loop job(const QString &id, QStringList conversationIDs, Source source = Source::imessage)
{
    Loop loop;
    loop.id = id;
    loop.title = QStringLiteral("Job ") + id;
    loop.source = source;
    loop.handle = QStringLiteral("+15550001111");
    loop.lastInboundAt = at(0);
    loop.createdAt = at(0);
    loop.updatedAt = at(1);
    loop.lastMessage = QStringLiteral("Can you come by?");
    loop.conversationIDs = std::move(conversationIDs);
    return loop;
}

// Waits, turning the event loop, until the spy has seen `count` signals; false on the watchdog.
inline bool waitForCount(QSignalSpy &spy, qsizetype count)
{
    while (spy.count() < count) {
        if (!spy.wait(10000))
            return spy.count() >= count;
    }
    return true;
}

// Raises a failure with exactly this text.
[[noreturn]] inline void fail(const QString &text)
{
    throw CorvickError(text);
}

// Holds the coroutines that pass it while closed, and resumes them when opened; lets a test keep
// a cycle suspended at one await.
class Gate
{
public:
    bool closed = false;
    struct Awaiter
    {
        Gate *gate;
        bool await_ready() const noexcept { return !gate->closed; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter pass() { return Awaiter{this}; }
    void open()
    {
        closed = false;
        const std::vector<std::coroutine_handle<>> resumed = std::exchange(waiting, {});
        for (std::coroutine_handle<> handle : resumed)
            handle.resume();
    }

private:
    std::vector<std::coroutine_handle<>> waiting;
};

class FakeMessages : public MessagesReader
{
public:
    mutable std::mutex mutex;
    Result result;
    std::optional<QString> error;
    QList<QPair<qint64, std::optional<QDateTime>>> calls;
    QMap<QString, std::optional<ThreadCtx>> chats; // absent handle: the read fails
    QStringList chatCalls;

    Result collect(qint64 after, std::optional<QDateTime> since) override
    {
        std::lock_guard lock(mutex);
        calls.append({after, since});
        if (error)
            fail(*error);
        return result;
    }
    std::optional<ThreadCtx> thread(QString chatIdentifier) override
    {
        std::lock_guard lock(mutex);
        chatCalls.append(chatIdentifier);
        if (!chats.contains(chatIdentifier))
            fail(QStringLiteral("unable to open database file"));
        return chats.value(chatIdentifier);
    }
};

class FakePhoneLine : public PhoneLine
{
public:
    Result result;
    std::optional<QString> error;
    QList<std::tuple<std::optional<QString>, std::optional<QString>, std::optional<QDateTime>>> calls;
    QMap<QString, std::optional<ThreadCtx>> conversations; // "line|phone"; absent: fails
    QStringList refreshCalls;
    Gate *gate = nullptr;
    std::function<void()> during;

    QList<std::optional<Seen>> seenCalls;
    QList<QList<Waiting>> waitingCalls;
    QCoro::Task<Result> collect(std::optional<QString> msgCursor, std::optional<QString> callCursor,
                                std::optional<QDateTime> since, std::optional<Seen> seen,
                                QList<Waiting> waiting) override
    {
        calls.append({msgCursor, callCursor, since});
        seenCalls.append(seen);
        waitingCalls.append(waiting);
        if (gate)
            co_await gate->pass();
        if (during)
            during();
        if (error)
            fail(*error);
        co_return result;
    }
    QCoro::Task<std::optional<ThreadCtx>> refresh(QString lineId, QString phone) override
    {
        const QString key = lineId + QLatin1Char('|') + phone;
        refreshCalls.append(key);
        if (!conversations.contains(key))
            fail(QStringLiteral("Quo /messages returned HTTP 500"));
        co_return conversations.value(key);
    }
};

class FakeMail : public MailReader
{
public:
    mutable std::mutex mutex;
    Result result;
    std::optional<QString> error;
    QList<qint64> calls;
    int started = 0;

    void ensureRunning() override { ++started; }
    Result collect(qint64 after, QDateTime, QStringList) override
    {
        std::lock_guard lock(mutex);
        calls.append(after);
        if (error)
            fail(*error);
        return result;
    }
};

// Proposals carry the identifier of the job they open or update.
inline Triage::Result proposal(const QString &loopID)
{
    Triage::Result result;
    result.loop_id = loopID;
    return result;
}

class FakeTriage : public TriageService
{
public:
    mutable std::mutex mutex;
    std::function<TriageResults(const QList<ThreadCtx> &)> answer; // none: every thread, no proposal
    std::optional<QString> error;
    QList<QStringList> runs;
    QStringList applied;
    QStringList finished;
    QStringList evidence;
    int advanced = 0;
    QSet<QString> watching;

    void advanceWaits(Store &, const QDateTime &) override { ++advanced; }
    QList<Step> watchingWaits(const Store &, const QString &loopID) override
    {
        if (!watching.contains(loopID))
            return {};
        Step step;
        step.kind = StepKind::wait;
        step.loopID = loopID;
        return {step};
    }
    TriageResults run(TriageInput, QList<ThreadCtx> threads) override
    {
        std::lock_guard lock(mutex);
        QStringList ids;
        for (const ThreadCtx &thread : threads)
            ids.append(thread.id);
        runs.append(ids);
        if (error)
            fail(*error);
        if (answer)
            return answer(threads);
        TriageResults results;
        for (const QString &id : ids)
            results.insert(id, {});
        return results;
    }
    QString apply(Store &store, const Triage::Result &proposal, const ThreadCtx &thread,
                  const std::optional<ContextFrame> &, const QDateTime &now) override
    {
        const QString loopID = proposal.loop_id.value_or(QString());
        applied.append(thread.id + QStringLiteral("->") + loopID);
        if (!store.index(loopID) && !loopID.startsWith(u"gone")) {
            Loop created = job(loopID, {thread.id});
            // As triage leaves a job it opens: evaluated now, so no re-evaluation follows it.
            created.evaluatedAt = now;
            store.editAllLoops([&](QList<Loop> &loops) { loops.append(created); });
        }
        return loopID;
    }
    void applyEvidence(Store &, const QString &loopID) override { evidence.append(loopID); }
    void finishTimedReview(Store &, const QString &conversationID, const QDateTime &) override
    {
        finished.append(conversationID);
    }
};

class FakeVault : public VaultSession
{
public:
    std::optional<QString> startError;
    int starts = 0;
    int stops = 0;
    std::function<void()> whileStarting;
    void start() override
    {
        ++starts;
        if (whileStarting)
            whileStarting();
        if (startError)
            fail(*startError);
    }
    void stop() override { ++stops; }
    QList<std::shared_ptr<ContextProvider>> providers() override { return {}; }
};

class FakeContext : public ContextResolution
{
public:
    std::optional<QString> recipeError;
    std::optional<QString> openError;
    std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
    int opens = 0;
    QSet<QString> failing; // thread identifiers whose resolution fails
    QStringList resolved;  // "thread|job" (job empty without one)

    QList<std::shared_ptr<ContextProvider>> baseProviders(Store &) override { return {}; }
    std::shared_ptr<ContextProvider> recipeProvider(Store &) override
    {
        if (recipeError)
            fail(*recipeError);
        return nullptr;
    }
    std::shared_ptr<VaultSession> openVault(const QString &) override
    {
        ++opens;
        if (openError)
            fail(*openError);
        return vault;
    }
    QCoro::Task<ContextFrame> resolve(QList<std::shared_ptr<ContextProvider>>, ThreadCtx thread,
                                      std::optional<Loop> job, ProjectIndex, QList<MemoryFact>, QList<Loop>) override
    {
        resolved.append(thread.id + QLatin1Char('|') + (job ? job->id : QString()));
        if (failing.contains(thread.id))
            fail(QStringLiteral("memory unavailable"));
        co_return ContextFrame{};
    }
};

class FakeGateway : public GatewayPort
{
public:
    QStringList held;
    QSet<QString> refusing;
    int routineMatches = 0;
    bool holdIfAutoSendable(Gateway &, const QString &stepID, const QDateTime &) override
    {
        if (refusing.contains(stepID))
            fail(QStringLiteral("refused"));
        held.append(stepID);
        return true;
    }
    void matchRoutines(Store &, const QDateTime &) override { ++routineMatches; }
};

class RecordingNotifier : public Notifier
{
public:
    QStringList posted;
    QList<NotificationRequest> added;
    QStringList removed;
    void post(const Loop &loop) override { posted.append(loop.id); }
    void post(const QString &title, const QString &, const QString &, const std::optional<QString> &) override
    {
        posted.append(title);
    }
    void add(const NotificationRequest &request) override { added.append(request); }
    void remove(const QStringList &identifiers) override { removed.append(identifiers); }
};

class FakeWake : public WakeSource
{
public:
    bool available = true;
    int watches = 0;
    std::function<void()> callback;
    bool watch(QObject *, std::function<void()> onWake) override
    {
        ++watches;
        if (available)
            callback = std::move(onWake);
        return available;
    }
};

// The calendar's reader: counts its reads and fails with `error` while one is set.
class FakeCalendar : public SourceReader
{
public:
    FakeCalendar(int &reads, const std::optional<QString> &error)
        : m_reads(reads)
        , m_error(error)
    {
    }
    [[nodiscard]] QString id() const override { return QStringLiteral("calendar"); }
    QCoro::Task<Collection> collect(std::optional<QString>) override
    {
        ++m_reads;
        if (m_error)
            fail(*m_error);
        co_return Collection{};
    }

private:
    int &m_reads;
    const std::optional<QString> &m_error;
};

// A real store in a temporary folder, set up, with every neighbour faked.
class EngineFixture : public CorvickTest::TempDirTest
{
public:
    ManualClock clock{at(1000)};
    std::unique_ptr<Store> store;
    RecordingNotifier notifier;
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    std::shared_ptr<FakePhoneLine> phone = std::make_shared<FakePhoneLine>();
    int phoneClients = 0;
    std::shared_ptr<FakeMail> mail = std::make_shared<FakeMail>();
    std::shared_ptr<FakeTriage> triage = std::make_shared<FakeTriage>();
    std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>();
    std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>();
    std::shared_ptr<FakeWake> wake = std::make_shared<FakeWake>();
    std::optional<QString> calendarError;
    int calendarChecks = 0;

    // The data folder; a test may move to a fresh one with useFreshHome().
    QString home;

    void SetUp() override { useFreshHome(QStringLiteral("home")); }

    // A new data folder with a set-up store and new fakes, as at the start of a test.
    void useFreshHome(const QString &name)
    {
        store.reset();
        home = path(name);
        QDir().mkpath(home);
        messages = std::make_shared<FakeMessages>();
        phone = std::make_shared<FakePhoneLine>();
        mail = std::make_shared<FakeMail>();
        triage = std::make_shared<FakeTriage>();
        context = std::make_shared<FakeContext>();
        gateway = std::make_shared<FakeGateway>();
        calendarError.reset();
        CorvickTest::writeFile(file(QStringLiteral("projects.json")), R"({"projects":[]})");
        // Every source off unless a test switches it on.
        writeConfig({{"imessage", false}, {"quo", false}, {"mail", false}, {"calendar", false}});
        openStore();
    }

    [[nodiscard]] QString file(const QString &name) const { return home + QLatin1Char('/') + name; }

    void openStore()
    {
        store.reset();
        store = std::make_unique<Store>(home, clock);
        store->setSetupCompletedAt(at(0));
    }

    void writeConfig(const QJsonObject &object)
    {
        CorvickTest::writeFile(file(QStringLiteral("config.json")), QJsonDocument(object).toJson());
    }

    EngineParts parts()
    {
        EngineParts parts;
        parts.messages = messages;
        parts.phoneLine = [this](const QString &, const QString &) {
            ++phoneClients;
            return phone;
        };
        parts.mail = mail;
        parts.triage = triage;
        parts.context = context;
        parts.gateway = gateway;
        parts.wake = wake;
        parts.calendar = std::make_shared<FakeCalendar>(calendarChecks, calendarError);
        return parts;
    }

    std::unique_ptr<Engine> makeEngine(bool requireSetup = false)
    {
        return std::make_unique<Engine>(*store, &notifier, requireSetup, parts());
    }

    void runCycle(Engine &engine) { CorvickTest::runTask(engine.cycle()); }

    QString logText() const { return QString::fromUtf8(CorvickTest::readFile(file(QStringLiteral("corvick.log")))); }

    std::optional<SourceFreshness> freshness(const QString &id) const
    {
        for (const SourceFreshness &record : store->freshness()) {
            if (record.id == id)
                return record;
        }
        return std::nullopt;
    }
};

} // namespace EngineTest
