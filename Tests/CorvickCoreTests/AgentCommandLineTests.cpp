// What every agent path puts on a tool's command line: fake claude and codex tools record their
// arguments and what reached them by standard input or file, for triage, judging, re-evaluation,
// the scan, agent jobs, chat and the Today sentence, all fed the same people, messages and project.
#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/AgentTasks/LiveTodaySummaryWriter.hpp"
#include "CorvickCore/Chat/ChatPrompt.hpp"
#include "CorvickCore/Scan/Scan.hpp"
#include "CorvickCore/Triage/Triage.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QDir>

#include <functional>

namespace AgentCommandLineTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

const QDateTime kNow(QDate(2026, 3, 2), QTime(14, 0), Qt::UTC);

// Words of the fixture that belong to other people or to the owner's business.
const QStringList kPrivate = {
    QStringLiteral("Alicia Ramos"), QStringLiteral("alicia.ramos@example.com"),
    QStringLiteral("5550142277"),   QStringLiteral("I locked myself out of unit 4B"),
    QStringLiteral("Harbor Lofts"), QStringLiteral("Leave the spare key with Marco"),
    QStringLiteral("Marguerite"),   QStringLiteral("Roof inspection with Alicia"),
};

// Each call appends its arguments (one per line, then a line "--") to "<tool>.args", and what it
// was handed by standard input or by a system prompt file to "received". codex also answers the
// server listing with no servers. Every run ends without an answer: only the hand-over matters.
QByteArray fakeTool(const QString &log)
{
    return "#!/bin/sh\n"
           "log='" +
           log.toUtf8() +
           "'\n"
           "name=$(basename \"$0\")\n"
           "if [ \"$name\" = codex ] && [ \"${19}\" = mcp ]; then echo '[]'; exit 0; fi\n"
           "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } >> \"$log/$name.args\"\n"
           "while [ $# -gt 0 ]; do\n"
           "  [ \"$1\" = --system-prompt-file ] && cat \"$2\" >> \"$log/received\"\n"
           "  shift\n"
           "done\n"
           "cat >> \"$log/received\"\n"
           "exit 1\n";
}

class AgentCommandLines : public TempDirTest
{
protected:
    void SetUp() override
    {
        QDir().mkpath(log());
        QDir().mkpath(home());
        config.claudePath = writeFakeTool(path("bin"), "claude", fakeTool(log()));
        config.codexPath = writeFakeTool(path("bin"), "codex", fakeTool(log()));

        Person alicia;
        alicia.id = QStringLiteral("P1");
        alicia.name = QStringLiteral("Alicia Ramos");
        alicia.endpoints = {Endpoint(std::nullopt, Endpoint::Kind::email, QStringLiteral("alicia.ramos@example.com")),
                            Endpoint(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+1 (555) 014-2277"))};
        Project project;
        project.id = QStringLiteral("PR1");
        project.name = QStringLiteral("Harbor Lofts");
        project.people = {alicia};
        projects.projects = {project};

        thread.id = QStringLiteral("imsg:+15550142277");
        thread.contact = QStringLiteral("Alicia Ramos");
        thread.handle = QStringLiteral("+15550142277");
        thread.entries = {Entry{kNow.addSecs(-600), Entry::Who::them, QStringLiteral("Alicia Ramos"),
                                QStringLiteral("I locked myself out of unit 4B"), false}};
        for (const Entry &entry : thread.entries)
            ledger.append(LedgerMessage::fromThread(thread, entry));

        loop.id = QStringLiteral("L1");
        loop.title = QStringLiteral("Alicia Ramos locked out of Harbor Lofts 4B");
        loop.handle = thread.handle;
        loop.conversationIDs = {thread.id};
        loop.createdAt = loop.updatedAt = kNow.addSecs(-600);
        LoopGuidance guide;
        guide.text = QStringLiteral("Leave the spare key with Marco");
        guide.at = kNow;
        loop.guidance = QList<LoopGuidance>{guide};
    }

    [[nodiscard]] QString log() const { return path(QStringLiteral("log")); }
    [[nodiscard]] QString home() const { return path(QStringLiteral("data")); }

    [[nodiscard]] Triage triage() const
    {
        Triage::Setup setup;
        setup.clock = &clock;
        setup.zone = QTimeZone("UTC");
        setup.ownerFirst = [] { return QStringLiteral("Marguerite"); };
        setup.userHome = path("user");
        Triage t(config, home(), setup);
        t.projects = projects;
        return t;
    }

    // Runs one path; a failure is expected (the fake gives no answer), a tool never reached is not.
    void run(const char *what, const QString &tool, const std::function<void()> &call)
    {
        const qsizetype before = calls(tool);
        try {
            call();
        } catch (const std::exception &) {
        }
        EXPECT_EQ(calls(tool), before + 1) << what << " did not reach " << tool.toStdString();
    }
    [[nodiscard]] qsizetype calls(const QString &tool) const
    {
        return readFile(log() + "/" + tool + ".args").count("\n--\n");
    }

    ManualClock clock{kNow};
    Config config;
    ProjectIndex projects;
    ThreadCtx thread;
    QList<LedgerMessage> ledger;
    Loop loop;
};

TEST_F(AgentCommandLines, NoPathPutsPrivateTextInTheArguments)
{
    run("triage", "claude", [&] {
        Triage t = triage();
        t.ledgers.insert(thread.id, ledger);
        (void)t.run({thread});
    });
    run("calendar judging", "claude", [&] {
        Event event;
        event.id = QStringLiteral("E1");
        event.title = QStringLiteral("Roof inspection with Alicia");
        event.location = QStringLiteral("Harbor Lofts");
        event.start = kNow.addDays(1);
        event.end = event.start.addSecs(3600);
        (void)triage().judge({event});
    });
    run("re-evaluation", "claude", [&] {
        // What a job's re-evaluation hands triage: the job, its ledger and the owner's guidance.
        Triage t = triage();
        t.openLoops = {loop};
        t.ledgers.insert(thread.id, ledger);
        t.guidance.insert(loop.id, *loop.guidance);
        (void)t.run({thread});
    });
    run("history scan", "claude", [&] {
        ClaudeScanExtractor extractor(config, home(), Runner(), path("user"));
        const LedgerMessage *batch[] = {&ledger.first()};
        (void)runTask(extractor.extract(ScanBatch(batch), projects, {}));
    });
    const QString context = QStringLiteral("Alicia Ramos <alicia.ramos@example.com>, +15550142277, Harbor Lofts");
    for (const QString &runner : {QStringLiteral("claude"), QStringLiteral("codex")}) {
        run("agent job", runner, [&] { (void)Agent::run(loop, runner, config, home(), context, {}); });
        run("chat", runner, [&] {
            const ChatModel model = ChatPrompt::live(config, home(), runner, {});
            (void)runTask(model(QStringLiteral("Did Alicia Ramos (alicia.ramos@example.com) get into 4B?")));
        });
    }
    run("Today sentence", "claude", [&] {
        TodayDigest digest;
        (void)runTask(LiveTodaySummaryWriter(home(), config).write(digest, {}));
    });

    const QString args = QString::fromUtf8(readFile(log() + "/claude.args") + readFile(log() + "/codex.args"));
    const QString received = QString::fromUtf8(readFile(log() + "/received"));
    for (const QString &word : kPrivate) {
        EXPECT_FALSE(args.contains(word, Qt::CaseInsensitive)) << word.toStdString() << " is on a command line";
        // The tools still got it, by standard input or a private file.
        EXPECT_TRUE(received.contains(word)) << word.toStdString() << " never reached a tool";
    }
    // No file handed to a tool stays behind in the data folder.
    EXPECT_EQ(QDir(home()).entryList(QDir::Files), QStringList());
}

} // namespace
} // namespace AgentCommandLineTestsFile
