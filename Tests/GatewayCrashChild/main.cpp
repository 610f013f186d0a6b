// Crash-test child of the send gateway, and the driver that kills it.
//
//   gateway-crash-child send <folder> <pause>    approves and sends S1 once through a sender that
//       appends the claim key of every message it lets out to <folder>/sends.log (O_APPEND, then
//       fsync). It prints "at <point>" at each point of the send path and stops for good at
//       <pause> ("-": nowhere), waiting to be killed.
//   gateway-crash-child hold <folder> <pause>    the same through an undo hold: S1 is the canned
//       reply of a routine allowed to send after a 30-second hold; the child offers the hold and
//       then runs the release pass 30 seconds later (on a manual clock).
//   gateway-crash-child torture <folder> <count> [seed] [send|hold]    runs <count> rounds, each in
//       a fresh folder: starts the child, kills it with SIGKILL at a random point, reopens the folder
//       and checks that the send happened at most once and that every record agrees. Prints one
//       line per round and "ok <count>" at the end; exits 1 on the first broken rule.
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/ReleaseDue.hpp"
#include "CorvickCore/Gateway/UndoHolds.hpp"
#include "CorvickCore/Routines/GatewayPolicy.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "PolicyKit/Idempotency.hpp"

#include "GatewayWorld.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Corvick;

namespace {

const QStringList kPoints{QStringLiteral("check1"),   QStringLiteral("check2"),   QStringLiteral("redeemed"),
                          QStringLiteral("recorded"), QStringLiteral("accepted"), QStringLiteral("done")};
const QStringList kHoldPoints{QStringLiteral("offered"),  QStringLiteral("held"),     QStringLiteral("check1"),
                              QStringLiteral("check2"),   QStringLiteral("redeemed"), QStringLiteral("recorded"),
                              QStringLiteral("accepted"), QStringLiteral("released")};
const QString kClosedWhileSending =
    QStringLiteral("Corvick closed while sending. Check the conversation before trying again.");

QString keyS1()
{
    return PolicyKit::IdempotencyKey(QStringLiteral("L1"), QStringLiteral("S1"), 1).rawValue();
}

// Runs a gateway operation to its end; its failure is rethrown. (QCoro::waitFor does not return
// for a task that already finished before it was awaited.)
QCoro::Task<void> drive(QCoro::Task<void> task, bool *done, std::exception_ptr *error, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

void runToEnd(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    QCoro::Task<void> driver = drive(std::move(task), &done, &error, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Plants the world in a new folder; false, after saying why, when the folder cannot be used.
bool prepareFolder(Store &store, void (*plant)(Store &))
{
    if (store.readOnly()) {
        say(QStringLiteral("readonly ") + store.readOnlyReason().value_or(QString()));
        return false;
    }
    if (store.loops().isEmpty()) {
        plant(store);
        if (!store.save()) {
            say(QStringLiteral("unsaved"));
            return false;
        }
    }
    return true;
}

// Prints each point of the path as it is reached and stops for good at `pause`.
std::function<void(const QString &)> pointsStoppingAt(const QString &pause)
{
    return [pause](const QString &name) {
        say(QStringLiteral("at ") + name);
        if (name == pause) {
            for (;;)
                ::pause();
        }
    };
}

// Lets a message "out" by writing its claim key where no crash can take it back.
class LogSender : public OutboundSender
{
public:
    LogSender(QString path, std::function<void(const QString &)> point)
        : m_path(std::move(path))
        , m_point(std::move(point))
    {
    }

    QCoro::Task<SendAttempt> send(SendRequest request, std::shared_ptr<GatewayToken> token) override
    {
        token->redeem(request);
        m_point(QStringLiteral("redeemed"));
        const QByteArray line = token->key().toUtf8() + '\n';
        const int fd = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != ssize_t(line.size()) || ::fsync(fd) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw SendFailure(SendOutcome::unknown, QStringLiteral("The send log could not be written."));
        }
        ::close(fd);
        m_point(QStringLiteral("recorded"));
        co_return SendAttempt::make(request.step.id, request.step.revision, QStringLiteral("log"));
    }

private:
    QString m_path;
    std::function<void(const QString &)> m_point;
};

int sendOnce(const QString &folder, const QString &pause)
{
    Store store(folder);
    if (!prepareFolder(store, GatewayWorld::plant))
        return 3;
    const auto point = pointsStoppingAt(pause);
    Gateway gateway(store);
    int checks = 0;
    gateway.policy = [&](const Step &) {
        if (++checks <= 2)
            point(checks == 1 ? QStringLiteral("check1") : QStringLiteral("check2"));
        return GatewayPolicy();
    };
    gateway.insertWait = [&](const QString &stepID, const QDateTime &at) {
        point(QStringLiteral("accepted"));
        insertWaitIfNeeded(store, stepID, at);
    };
    const auto sender = std::make_shared<LogSender>(folder + QStringLiteral("/sends.log"), point);
    const auto index = store.approvalIndex(QStringLiteral("S1"));
    try {
        runToEnd(gateway.execute(SendAction::send, {.stepID = QStringLiteral("S1"),
                                                    .approval = StoreViews::approval(store.steps().at(*index)),
                                                    .sender = sender}));
    } catch (const Error &error) {
        say(QStringLiteral("refused ") + error.message());
        return 0;
    }
    point(QStringLiteral("done"));
    return 0;
}

// The claim keys the sender let out, one per line.
QStringList sentKeys(const QString &folder)
{
    QFile file(folder + QStringLiteral("/sends.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            keys.append(QString::fromUtf8(line));
    return keys;
}

// The hold's times on the child's manual clock: offered at at(10), due at at(40).
const QDateTime kHeldAt = GatewayWorld::at(10);
const QDateTime kDueAt = GatewayWorld::at(40);

// The small world with setup done and S1 as the canned reply of "r1", whose trust lets it send on
// its own after a 30-second undo hold.
void plantHoldWorld(Store &store)
{
    using namespace PolicyKit;
    GatewayWorld::plant(store);
    store.setSetupCompletedAt(GatewayWorld::at(0));
    store.setRoutines(
        {Routine(QStringLiteral("r1"), QStringLiteral("v1"), QStringLiteral("Running late"), RoutineTrigger{},
                 std::nullopt, {QStringLiteral("Reply: On my way")}, {ActionClass::Draft, ActionClass::Send},
                 {RecipientClass(QStringLiteral("unknown"))}, Routine::Status::Active, {})});
    store.editAllLoops([](QList<Loop> &loops) { loops.first().handler = QStringLiteral("routine:r1"); });
    store.editAllSteps([](QList<Step> &steps) { steps.first().routineID = QStringLiteral("r1"); });
    store.trustLadder().promote(
        TrustKey(QStringLiteral("r1"), ActionClass::Send, RecipientClass(QStringLiteral("unknown"))),
        QStringLiteral("v1"), TrustLevel::Auto, Duration::seconds(30));
}

void runRelease(Gateway &gateway, const std::shared_ptr<OutboundSender> &sender)
{
    runToEnd(ReleaseDue::releaseDue(&gateway, kDueAt, sender, true));
}

int holdOnce(const QString &folder, const QString &pause)
{
    ManualClock clock(kHeldAt);
    Store store(folder, clock);
    if (!prepareFolder(store, plantHoldWorld))
        return 3;
    const auto point = pointsStoppingAt(pause);
    Gateway gateway(store);
    bool releasing = false;
    int checks = 0;
    gateway.policy = [&](const Step &step) {
        if (releasing && ++checks <= 2)
            point(checks == 1 ? QStringLiteral("check1") : QStringLiteral("check2"));
        return gatewayPolicy(store, step);
    };
    gateway.insertWait = [&](const QString &stepID, const QDateTime &at) {
        point(QStringLiteral("accepted"));
        insertWaitIfNeeded(store, stepID, at);
    };
    const auto sender = std::make_shared<LogSender>(folder + QStringLiteral("/sends.log"), point);
    point(QStringLiteral("offered"));
    try {
        if (!UndoHolds::holdIfAutoSendable(gateway, QStringLiteral("S1"), kHeldAt)) {
            say(QStringLiteral("refused not held"));
            return 0;
        }
    } catch (const Error &error) {
        say(QStringLiteral("refused ") + error.message());
        return 0;
    }
    point(QStringLiteral("held"));
    clock.set(kDueAt);
    releasing = true;
    runRelease(gateway, sender);
    point(QStringLiteral("released"));
    return 0;
}

// Reopens a killed hold child's folder, lets the release pass run once more as the engine would,
// and checks the rules; the first broken rule, or nothing.
std::optional<QString> verifyHold(const QString &folder, bool, QString &summary)
{
    ManualClock clock(kDueAt);
    Store store(folder, clock);
    if (store.readOnly())
        return QStringLiteral("reopened read-only: ") + store.readOnlyReason().value_or(QString());
    const QString key = keyS1();
    const auto sent = [&] { return sentKeys(folder).count(key); };
    if (sent() > 1)
        return QStringLiteral("the message went out twice");
    if (store.loops().isEmpty())
        return sent() == 0 ? std::nullopt : std::optional(QStringLiteral("sent from an unsaved world"));
    if (store.heldSends().size() > 1)
        return QStringLiteral("the step was held twice");
    const QString before =
        store.heldSends().isEmpty() ? QStringLiteral("none") : toWord(store.heldSends().first().state);

    Gateway gateway(store);
    gateway.policy = [&store](const Step &step) { return gatewayPolicy(store, step); };
    const auto sender = std::make_shared<LogSender>(folder + QStringLiteral("/sends.log"), [](const QString &) {});
    if (store.heldSends().isEmpty()) {
        // Killed before the hold was saved: nothing happened, and offering it again works.
        if (sent() != 0)
            return QStringLiteral("a message left without a hold");
        clock.set(kHeldAt);
        if (!UndoHolds::holdIfAutoSendable(gateway, QStringLiteral("S1"), kHeldAt))
            return QStringLiteral("the step could not be held after the restart");
        clock.set(kDueAt);
    }
    runRelease(gateway, sender);
    if (sent() > 1)
        return QStringLiteral("the release after the restart sent a second time");
    const HeldSend hold = store.heldSends().first();
    const Step step = store.steps().at(*store.approvalIndex(QStringLiteral("S1")));
    summary = QStringLiteral("held=%1->%2 sent=%3").arg(before, toWord(hold.state)).arg(sent());
    if (hold.state == HeldSend::State::sent) {
        if (sent() != 1 || step.status != u"sent")
            return QStringLiteral("a hold marked sent without exactly one message and a sent step");
        return std::nullopt;
    }
    if (hold.state != HeldSend::State::failed || hold.error != kClosedWhileSending)
        return QStringLiteral("the hold is neither sent nor waiting for the owner: ") + toWord(hold.state);
    // Waiting for the owner: a message that may have left blocks every new send until reconciled.
    try {
        const Step current = store.steps().at(*store.approvalIndex(QStringLiteral("S1")));
        runToEnd(gateway.execute(
            SendAction::send,
            {.stepID = QStringLiteral("S1"), .approval = StoreViews::approval(current), .sender = sender}));
    } catch (const Error &) {
    }
    if (sent() > 1)
        return QStringLiteral("the owner's approval sent a second time");
    return std::nullopt;
}

// Reopens a killed child's folder; the first broken rule, or nothing.
std::optional<QString> verify(const QString &folder, bool reconcileAsSent, QString &summary)
{
    Store store(folder);
    if (store.readOnly())
        return QStringLiteral("reopened read-only: ") + store.readOnlyReason().value_or(QString());
    const QString key = keyS1();
    if (sentKeys(folder).count(key) > 1)
        return QStringLiteral("the message went out twice");
    const qsizetype sent = sentKeys(folder).count(key);
    const auto claimRows = store.database()->rows("SELECT state FROM send_claims WHERE key=?", {key});
    const QString claim =
        claimRows.isEmpty() ? QStringLiteral("none") : claimRows.first().first().string().value_or(QString());
    summary = QStringLiteral("claim=%1 sent=%2").arg(claim).arg(sent);
    if (store.loops().isEmpty())
        return claim == u"none" && sent == 0 ? std::nullopt : std::optional(QStringLiteral("claimed an unsaved world"));
    const auto index = store.approvalIndex(QStringLiteral("S1"));
    if (!index)
        return QStringLiteral("the step is gone");
    const Step step = store.steps().at(*index);
    QList<SendAttempt> attempts;
    for (const SendAttempt &attempt : store.sendAttempts())
        if (attempt.stepID == step.id)
            attempts.append(attempt);

    if (claim == u"none") {
        if (sent != 0 || !attempts.isEmpty() || step.status != u"pending")
            return QStringLiteral("no claim, yet the step moved or a message left");
        return std::nullopt;
    }
    if (claim == u"accepted") {
        if (sent != 1 || step.status != u"sent" || attempts.size() != 1 ||
            attempts.first().outcome != SendOutcome::accepted)
            return QStringLiteral("an accepted claim without one sent step and one accepted attempt");
        return std::nullopt;
    }
    if (claim != u"unknown")
        return QStringLiteral("the claim is ") + claim + QStringLiteral(" after a restart");
    if (attempts.size() != 1 || attempts.first().outcome != SendOutcome::unknown || attempts.first().reconciledAt)
        return QStringLiteral("an unknown claim without exactly one unresolved attempt");
    if (step.status != u"failed" || step.error != kClosedWhileSending)
        return QStringLiteral("the interrupted step is not failed with the restart sentence");

    // A second approval is refused and audited.
    Gateway gateway(store);
    const auto sender = std::make_shared<LogSender>(folder + QStringLiteral("/sends.log"), [](const QString &) {});
    const auto approve = [&] {
        const Step current = store.steps().at(*store.approvalIndex(QStringLiteral("S1")));
        runToEnd(gateway.execute(
            SendAction::send,
            {.stepID = QStringLiteral("S1"), .approval = StoreViews::approval(current), .sender = sender}));
    };
    try {
        approve();
        return QStringLiteral("a second approval went through");
    } catch (const Error &) {
    }
    const auto lastDecision = store.database()->rows("SELECT decision FROM audit ORDER BY id DESC LIMIT 1");
    if (lastDecision.isEmpty() || lastDecision.first().first().string() != QStringLiteral("deny"))
        return QStringLiteral("the refused approval wrote no deny row");

    // The owner says what happened (truthfully here, from the log).
    if (sent == 1 || reconcileAsSent) {
        gateway.markReconciled(QStringLiteral("S1"), true, std::nullopt);
        try {
            store.saveClaiming({key, QStringLiteral("sha256:x"), QStringLiteral("send")});
            return QStringLiteral("a reconciled send could be claimed again");
        } catch (const PolicyKit::PolicyError &error) {
            if (error.code() != PolicyKit::PolicyError::Code::IdempotentReplay)
                return QStringLiteral("a claim after reconciliation failed oddly");
        }
        summary += QStringLiteral(" reconciled=sent");
        if (sent == 0)
            return std::nullopt; // declared sent without a log line: nothing may go now either
    } else {
        gateway.markReconciled(QStringLiteral("S1"), false, std::nullopt);
        try {
            approve();
        } catch (const Error &error) {
            return QStringLiteral("the re-send after \"not sent\" failed: ") + error.message();
        }
        if (sentKeys(folder).count(key) != 1)
            return QStringLiteral("the re-send did not leave exactly once");
        summary += QStringLiteral(" reconciled=resent");
    }
    return std::nullopt;
}

int torture(const QString &folder, int count, quint32 seed, bool hold)
{
    const QStringList &points = hold ? kHoldPoints : kPoints;
    const auto check = hold ? verifyHold : verify;
    QRandomGenerator random(seed);
    const QString self = QCoreApplication::applicationFilePath();
    for (int round = 0; round < count; ++round) {
        const QString home = folder + QStringLiteral("/round-%1").arg(round);
        QDir().mkpath(home);
        // Half the rounds stop the child at a point; the others let it run on and kill it as soon
        // as a point is read, wherever it has got to by then.
        const QString target = points.at(random.bounded(int(points.size())));
        const bool pauses = random.bounded(2) == 0;
        QProcess child;
        child.start(self, {hold ? QStringLiteral("hold") : QStringLiteral("send"), home,
                           pauses ? target : QStringLiteral("-")});
        if (!child.waitForStarted(10'000)) {
            say(QStringLiteral("violation: the child did not start"));
            return 1;
        }
        bool reached = false;
        while (!reached && child.state() != QProcess::NotRunning) {
            if (!child.canReadLine() && !child.waitForReadyRead(60'000))
                break;
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line == QStringLiteral("at ") + target || line.startsWith(u"refused") ||
                    line.startsWith(u"readonly"))
                    reached = true;
            }
        }
        child.kill();
        child.waitForFinished(10'000);
        QString summary;
        const auto broken = check(home, random.bounded(2) == 0, summary);
        say(QStringLiteral("round %1: %2 %3 %4")
                .arg(round)
                .arg(pauses ? QStringLiteral("pause") : QStringLiteral("kill"), target, summary));
        if (broken) {
            say(QStringLiteral("violation: ") + *broken);
            return 1;
        }
    }
    say(QStringLiteral("ok %1").arg(count));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == u"send")
        return sendOnce(args.at(2), args.at(3));
    if (args.size() >= 4 && args.at(1) == u"hold")
        return holdOnce(args.at(2), args.at(3));
    if (args.size() >= 4 && args.at(1) == u"torture")
        return torture(args.at(2), args.at(3).toInt(),
                       args.size() >= 5 ? args.at(4).toUInt() : QRandomGenerator::global()->generate(),
                       args.size() >= 6 && args.at(5) == u"hold");
    std::fprintf(stderr,
                 "usage: gateway-crash-child send|hold <folder> <pause>|torture <folder> <count> [seed] [send|hold]\n");
    return 2;
}
