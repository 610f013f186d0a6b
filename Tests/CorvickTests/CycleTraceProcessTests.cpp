// `corvick --once` as a real process with the debug logging rules on: each step of the check cycle
// shows on standard error as it happens and lands in corvick.log, and none of it carries a
// message's text; with no rule, nothing of it appears anywhere.
#include "CorvickProcess.hpp"
#include "SourceFixtures.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace CycleTraceProcessTestsFile {
namespace {

using namespace CorvickTest;

// Answers with one job for the chat, its draft reply carrying a word the trace must not show.
const QByteArray triageTool = R"(#!/bin/sh
cat > /dev/null
printf '%s' '{"type":"result","is_error":false,"result":"","structured_output":{"threads":[{"id":"imsg:+15550100123","loops":[{"title":"Fix the sink","why":"She asked for Tuesday","action":"Confirm Tuesday","done_condition":"Visit booked","urgency":"normal","state":"needsYou","draft_reply":"Draftword works.","agent_task":"","when":null}]}]}}'
)";

class CycleTrace : public TempDirTest
{
protected:
    // A data folder reading only Messages, whose one chat holds one fresh message.
    QString seed(const QString &name)
    {
        const QString user = path(name + QStringLiteral("/user"));
        const QString data = path(name + QStringLiteral("/data"));
        const QString tool = writeFakeTool(path(name + QStringLiteral("/bin")), QStringLiteral("claude"), triageTool);
        writeFile(
            data + QStringLiteral("/config.json"),
            QJsonDocument(
                QJsonObject{
                    {"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}, {"claudePath", tool}})
                .toJson());
        MessagesDb db(user);
        const QString number = QStringLiteral("+15550100123");
        const qint64 chat = db.chat(number);
        db.handle(number, chat);
        const qint64 seconds =
            QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc()) - 60;
        db.message(
            {.chat = chat, .text = QStringLiteral("Secretword: come Tuesday?"), .date = seconds * 1'000'000'000});
        return name;
    }
    ProcessRun once(const QString &name, const QList<std::pair<QString, QString>> &rules)
    {
        QList<std::pair<QString, QString>> extra = rules;
        extra.append({QStringLiteral("HOME"), path(name + QStringLiteral("/user"))});
        return runCorvick({QStringLiteral("--once")}, path(name + QStringLiteral("/data")), extra);
    }
    QString log(const QString &name) const
    {
        return QString::fromUtf8(readFile(path(name + QStringLiteral("/data/corvick.log"))));
    }
};

TEST_F(CycleTrace, OnceWithTheDebugRulesShowsEachStepOnStandardErrorAndInTheLog)
{
    const QString name = seed(QStringLiteral("traced"));
    const ProcessRun run = once(name, {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvick.*.debug=true")}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("Fix the sink")) << run.out.toStdString();
    const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // The cycle's steps, in the order they run (each matched by how its line starts).
    const QStringList steps{
        "corvick.engine: check started",
        "corvick.engine: projects read; looking back to ",
        "corvick.engine: Messages: 1 threads after row 0 up to 1",
        "corvick.engine: recorded 1 threads, 0 jobs due for review, 1 to triage",
        "corvick.store: saved: ",
        "corvick.engine: triage: 1 threads asked, 1 answered",
        "corvick.engine: triage of imsg:+15550100123 applied to job ",
        "corvick.engine: cursors written back",
        "corvick.engine: freshness: ",
        "corvick.store: saved: ",
        "corvick.engine: check finished: 0 errors, saved",
    };
    qsizetype at = 0;
    for (const QString &step : steps) {
        while (at < lines.size() && !lines.at(at).startsWith(step))
            ++at;
        ASSERT_LT(at, lines.size()) << "no line, in order, starting " << step.toStdString() << "\n"
                                    << run.err.toStdString();
        ++at;
    }
    // Only our own trace reaches the terminal, and all of it is in the folder's log too.
    const QString logged = log(name);
    for (const QString &line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("corvick."))) << line.toStdString();
        EXPECT_TRUE(logged.contains(QStringLiteral("] ") + line + QLatin1Char('\n'))) << line.toStdString();
    }
    EXPECT_FALSE(run.err.contains("Secretword")) << "a message's text is never traced";
    EXPECT_FALSE(run.err.contains("Draftword")) << "a draft's text is never traced";
}

TEST_F(CycleTrace, OnceWithoutRulesTracesNothing)
{
    const QString name = seed(QStringLiteral("quiet"));
    const ProcessRun run = once(name, {{QStringLiteral("QT_LOGGING_RULES"), QString()}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("Fix the sink")) << run.out.toStdString();
    EXPECT_EQ(run.err, QByteArray());
    EXPECT_FALSE(log(name).contains(QStringLiteral("corvick.engine: "))) << log(name).toStdString();
}

} // namespace
} // namespace CycleTraceProcessTestsFile
