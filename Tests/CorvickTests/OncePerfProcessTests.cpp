// `corvick --once` and `corvick --perf` run as real processes on seeded data folders: the one-check
// report's job blocks and closing lines, a demo folder reported as stored, and the timing lines.
#include "CorvickProcess.hpp"
#include "TestSupport/TestSupport.hpp"

#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCoreTests/PresentersTestSupport.hpp"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace OncePerfProcessTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::ProcessRun;
using PresentersTest::draft;
using PresentersTest::job;

class OncePerfProcess : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path("home"); }
    // A HOME of its own: no other application's data is found.
    ProcessRun run(const QStringList &arguments, QList<std::pair<QString, QString>> extra = {})
    {
        extra.append({QStringLiteral("HOME"), path("user")});
        return CorvickTest::runCorvick(arguments, home(), extra);
    }
    void markDemo() const
    {
        QFile marker(home() + "/demo-seed.json");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(R"({"kind":"corvick-synthetic-preview-v1"})");
    }
    // A job with every optional piece, a bare one (its agent task blank), a meeting not yet visible, and a done job.
    void seed()
    {
        QDir().mkpath(path("user"));
        Store store(home());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.setLoops({
            job("A",
                [](Loop &l) {
                    l.urgency = Urgency::high;
                    l.category = "billing";
                    l.line = "Office";
                    l.title = "Invoice 114";
                    l.why = "Asks when it is paid";
                    l.action = "Reply with the date";
                    l.reply = "Paid Friday.";
                    l.agentTask = "Find the payment";
                    l.parties =
                        QList<LoopParty>{Parties::make(std::nullopt, "ep1", "Ann Tenant", Relationship::Role::tenant,
                                                       LoopParty::LinkedBy::sender, 1, true)};
                }),
            job("B",
                [](Loop &l) {
                    l.title = "Gutter";
                    l.agentTask = ""; // blank: no agent line
                }),
            job("M",
                [&now](Loop &l) {
                    l.source = Source::calendar;
                    l.title = "Site visit";
                    l.why = "On your calendar";
                    l.startsAt = now.addDays(31);
                    l.visibleFrom = now.addDays(30);
                }),
            job("D", [](Loop &l) { l.status = Loop::Status::done; }),
        });
        Step second = draft("S2", "A");
        second.title = "Send the receipt";
        second.createdAt = PresentersTest::at(-540);
        second.dependsOn = {"S1"};
        store.setSteps({draft("S1", "A"), second});
        ASSERT_TRUE(store.save());
    }
};

TEST_F(OncePerfProcess, OnceReportsEveryJobBlockOnAStoredDemoFolder)
{
    seed();
    markDemo();
    const QByteArray before = CorvickTest::readFile(home() + "/corvick.db");
    const ProcessRun result = run({"--once"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QByteArray());
    const QStringList lines = QString::fromUtf8(result.out).split('\n');
    const QStringList expected{
        "Open loops: 2",
        "",
        "[HIGH/billing] Ana Lopez \u00B7 Office \u2014 Invoice 114",
        "   Asks when it is paid",
        "   parties: 1 \u00B7 Ann Tenant \u00B7 tenant",
        "   action: Reply with the date",
        "   plan: 1. Text +15550100 \u2014 Pending",
        "   plan: 2. Send the receipt \u2014 Blocked",
        "   reply: Paid Friday.",
        "   agent: Find the payment",
        "[NORMAL/-] Ana Lopez \u2014 Gutter",
        "   Because",
        "   parties: 0 \u00B7 ",
        "   action: ",
        "[MEETING later] Site visit \u2014 On your calendar",
        "",
        "Closed without a model call or judged not needing you: 1",
        "",
    };
    EXPECT_EQ(lines, expected) << result.out.toStdString();
    EXPECT_EQ(CorvickTest::readFile(home() + "/corvick.db"), before) << "a demo folder is not checked or saved";
}

// A damaged marker (garbage, empty) keeps the folder demo data: no check runs, nothing is saved,
// and the report says why, naming the file.
TEST_F(OncePerfProcess, OnceOnADamagedDemoMarkerChecksNothingAndSaysSo)
{
    seed();
    for (const QByteArray &damage : {QByteArray("\x1f\x8b garbage"), QByteArray()}) {
        ASSERT_TRUE(CorvickTest::writeFile(home() + "/demo-seed.json", damage));
        const QByteArray before = CorvickTest::readFile(home() + "/corvick.db");
        const ProcessRun result = run({"--once"});
        EXPECT_EQ(result.exitCode, 0);
        const QString out = QString::fromUtf8(result.out);
        EXPECT_TRUE(out.startsWith("ERRORS:\n" + home() +
                                   "/demo-seed.json holds no demo marker, so this folder stays "
                                   "demo data"))
            << result.out.toStdString();
        EXPECT_TRUE(out.contains("\nOpen loops: 2\n")) << result.out.toStdString();
        EXPECT_EQ(CorvickTest::readFile(home() + "/corvick.db"), before) << "a demo folder is not checked or saved";
    }
}

TEST_F(OncePerfProcess, OnceOnANewFolderChecksAndReportsNothingOpen)
{
    QDir().mkpath(path("user"));
    const ProcessRun result = run({"--once"});
    EXPECT_EQ(result.exitCode, 0) << "a failing source does not change the status";
    EXPECT_EQ(result.err, QByteArray());
    const QString out = QString::fromUtf8(result.out);
    // Messages, Calendar and Mail are off until the owner switches them on: no errors for them.
    EXPECT_EQ(out, "Open loops: 0\n\n\nClosed without a model call or judged not needing you: 0\n");
    EXPECT_TRUE(QFile::exists(home() + "/corvick.db")) << "the check ran and saved";

    // Switched on by the owner, each names what it could not find.
    ASSERT_TRUE(CorvickTest::writeFile(home() + "/config.json", R"({"imessage":true,"calendar":true,"mail":true})"));
    const QString again = QString::fromUtf8(run({"--once"}).out);
    EXPECT_TRUE(again.startsWith("ERRORS:\n")) << again.toStdString();
    for (const QString &error : {"iMessage: " + path("user") + "/Library/Messages/chat.db: file not found",
                                 QStringLiteral("Mail: No Mail data on this computer (~/Library/Mail)"),
                                 "Calendar: " + path("user") +
                                     "/Library/Group Containers/group.com.apple.calendar/Calendar.sqlitedb: file "
                                     "not found"})
        EXPECT_TRUE(again.contains(error)) << again.toStdString();
}

// Settings the check can't use are named with their reason, and the owner's file stays as it was;
// a database that is there but can't be opened ends the check with a failing status.
TEST_F(OncePerfProcess, OnceNamesUnusableSettingsAndFailsWithoutItsDatabase)
{
    QDir().mkpath(path("user"));
    QDir().mkpath(home());
    const QByteArray settings = R"({"imessage": "yes please"})";
    ASSERT_TRUE(CorvickTest::writeFile(home() + "/config.json", settings));
    const ProcessRun checked = run({"--once"});
    EXPECT_EQ(checked.exitCode, 0);
    const QString out = QString::fromUtf8(checked.out);
    EXPECT_TRUE(out.startsWith("ERRORS:\n" + home() +
                               "/config.json couldn't be used, so the default settings apply and the file is left "
                               "as it is: "))
        << out.toStdString();
    EXPECT_EQ(CorvickTest::readFile(home() + "/config.json"), settings);

    QFile::remove(home() + "/config.json");
    for (const QString &name :
         {QStringLiteral("corvick.db"), QStringLiteral("corvick.db-wal"), QStringLiteral("corvick.db-shm")})
        QFile::remove(home() + "/" + name);
    ASSERT_TRUE(CorvickTest::writeFile(home() + "/corvick.db", QByteArray(4096, 'x')));
    const ProcessRun refused = run({"--once"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(refused.out), "ERRORS:\nCan't open corvick.db: file is not a database\n");
}

// A check whose save was rolled back kept nothing of what it read and decided: the report says
// why, and the status is a failure, not the success of a check that was kept.
TEST_F(OncePerfProcess, OnceFailsWhenItsSaveFailed)
{
    seed();
    {
        SQLite db = SQLite::openOwn(home() + "/corvick.db");
        for (const char *write : {"INSERT", "UPDATE"})
            db.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON source_freshness BEGIN "
                                   "SELECT RAISE(ABORT, 'refused for the test'); END")
                        .arg(QLatin1String(write)));
    }
    const ProcessRun checked = run({"--once"});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_TRUE(checked.out.contains("Couldn't save corvick.db: refused for the test")) << checked.out.constData();
    EXPECT_TRUE(checked.out.contains("Open loops: 2")) << checked.out.constData();
}

// The lines are read by scripts: a decimal point whatever the owner's locale, so the run is made
// again under a comma-decimal locale compiled into the test's own folder.
TEST_F(OncePerfProcess, PerfPrintsEveryMeasurementThenTheMailLine)
{
    seed();
    QList<QList<std::pair<QString, QString>>> locales(1); // the first: no change
    const QString compiled = path("locales");
    QDir().mkpath(compiled);
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                  QStringLiteral("UTF-8"), compiled + QStringLiteral("/de_DE.UTF-8")});
    if (localedef.waitForFinished(60'000) && localedef.exitStatus() == QProcess::NormalExit &&
        localedef.exitCode() == 0)
        locales.append(QList<std::pair<QString, QString>>{
            {"LOCPATH", compiled}, {"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}});
    else
        ADD_FAILURE() << "no comma-decimal locale could be compiled: "
                      << localedef.readAllStandardError().toStdString();
    for (QList<std::pair<QString, QString>> environment : locales) {
        SCOPED_TRACE(environment.isEmpty() ? "the test's locale" : "de_DE.UTF-8");
        environment.append(std::pair<QString, QString>("PERF_N", "3"));
        const ProcessRun result = run({"--perf"}, environment);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QByteArray());
        const QStringList lines = QString::fromUtf8(result.out).split('\n');
        ASSERT_EQ(lines.size(), 11) << result.out.toStdString();
        EXPECT_EQ(lines.at(0), "loops 4 open 2 steps 2 conversations 0 messages 0");
        const char *labels[] = {"TodayBuilder.build",      "store.config (disk read)",      "isFresh x all open loops",
                                "ledger x all open loops", "conversationMessages x 1 loop", "peopleDirectory",
                                "peopleDirectoryInput",    "steps(for:) x all open loops"};
        for (int i = 0; i < 8; ++i) {
            const QString &line = lines.at(i + 1);
            EXPECT_EQ(line.left(35), QString::fromLatin1(labels[i]).leftJustified(34) + ' ') << line.toStdString();
            EXPECT_TRUE(QRegularExpression("^ *[0-9]+\\.[0-9]{2} ms$").match(line.mid(35)).hasMatch())
                << line.toStdString();
            EXPECT_EQ(line.size(), 35 + 8 + 3) << line.toStdString();
        }
        EXPECT_TRUE(lines.at(9).startsWith("mail: ")) << "no Mail data here: " << lines.at(9).toStdString();
        EXPECT_EQ(lines.at(10), "");
    }
}

TEST_F(OncePerfProcess, PerfRefusesARepetitionCountThatIsNotAWholeNumberBeforeMeasuring)
{
    seed();
    for (const char *value : {"abc", "-1", "2.5", "", " 3", "99999999999999999999"}) {
        const ProcessRun result = run({"--perf"}, {{"PERF_N", value}});
        EXPECT_EQ(result.exitCode, 1) << value;
        EXPECT_EQ(result.out, QByteArray("PERF_N must be a whole number.\n")) << value;
    }
}

} // namespace
} // namespace OncePerfProcessTestsFile
