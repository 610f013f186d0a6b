// A fixture for the engine's agent jobs and alerts: the engine fixture with a recording notifier
// that keeps every notice whole, a fake `claude` tool that can be held mid-run, and a context
// resolver that answers with a frame of the test's choosing.
#pragma once

#include "EngineFakes.hpp"

#include "CorvickCore/Support/OffMain.hpp"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AlertsTest {

using namespace Corvick;
using namespace EngineTest;

struct Notice
{
    QString title;
    QString body;
    QString identifier;
    std::optional<QString> flagID;
};

class NoticeRecorder : public Notifier
{
public:
    QList<Loop> jobs;
    QList<Notice> notices;
    QList<NotificationRequest> added;
    QStringList removed;
    void post(const Loop &loop) override { jobs.append(loop); }
    void post(const QString &title, const QString &body, const QString &identifier,
              const std::optional<QString> &flagID) override
    {
        notices.append({title, body, identifier, flagID});
    }
    void add(const NotificationRequest &request) override { added.append(request); }
    void remove(const QStringList &identifiers) override { removed.append(identifiers); }
};

// Resolves every job to `frame`, or fails with `error`.
class FrameContext : public FakeContext
{
public:
    ContextFrame frame;
    std::optional<QString> error;
    int calls = 0;
    QCoro::Task<ContextFrame> resolve(QList<std::shared_ptr<ContextProvider>>, ThreadCtx, std::optional<Loop>,
                                      ProjectIndex, QList<MemoryFact>, QList<Loop>) override
    {
        ++calls;
        if (error)
            fail(*error);
        co_return frame;
    }
};

// A frame that holds every slot an ordinary request needs.
inline ContextFrame readyFrame()
{
    ContextFrame frame;
    Participant ann;
    ann.name = QStringLiteral("Ann");
    ann.endpoint = QStringLiteral("+15550001111");
    frame.who = Slot<QList<Participant>>{{ann}, SlotSource::conversation, 0.8, {}};
    frame.history = Slot<QStringList>{{QStringLiteral("Asked about the invoice")}, SlotSource::conversation, 0.8, {}};
    return frame;
}

class AlertsFixture : public EngineFixture
{
public:
    NoticeRecorder notices;
    std::shared_ptr<FrameContext> frames = std::make_shared<FrameContext>();
    QString tool;

    void SetUp() override
    {
        EngineFixture::SetUp();
        frames->frame = readyFrame();
        QDir().mkpath(path(QStringLiteral("tool")));
        tool = CorvickTest::writeFakeTool(path(QStringLiteral("bin")), QStringLiteral("claude"), script());
        writeConfig({{"imessage", false}, {"quo", false}, {"mail", false}, {"calendar", false}, {"claudePath", tool}});
        answer(QStringLiteral("status"), "0");
    }

    // What the fake tool prints ("out") and how it ends ("status").
    void answer(const QString &name, const QByteArray &bytes)
    {
        CorvickTest::writeFile(path(QStringLiteral("tool/") + name), bytes);
    }
    void answerWith(const QByteArray &structured)
    {
        answer(QStringLiteral("out"), R"({"type":"system","subtype":"init","model":"sonnet"})"
                                      "\n"
                                      R"({"type":"result","is_error":false,"result":"ok","structured_output":)" +
                                          structured + "}\n");
    }
    // Holds the tool until release(): it blocks reading a pipe.
    void hold() { ASSERT_EQ(mkfifo(path(QStringLiteral("tool/gate")).toUtf8().constData(), 0600), 0); }
    void release()
    {
        const int fd = ::open(path(QStringLiteral("tool/gate")).toUtf8().constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "go\n", 3), 3);
        ::close(fd);
    }

    EngineParts alertParts()
    {
        EngineParts parts = this->parts();
        parts.context = frames;
        parts.calendar = nullptr;
        return parts;
    }
    std::unique_ptr<Engine> makeAlertsEngine(bool requireSetup = false)
    {
        return std::make_unique<Engine>(*store, &notices, requireSetup, alertParts());
    }

    void addJob(const QString &id, bool withFrame = true, const std::function<void(Loop &)> &edit = {})
    {
        Loop loop = job(id, {});
        loop.handler = QStringLiteral("you");
        if (edit)
            edit(loop);
        store->editAllLoops([&](QList<Loop> &loops) { loops.append(loop); });
        if (withFrame)
            store->frames().insert(id, readyFrame());
    }
    [[nodiscard]] Loop loopOf(const QString &id) const { return store->loops().at(*store->index(id)); }
    [[nodiscard]] QList<Corvick::Run> runsOf(const QString &id) const
    {
        QList<Corvick::Run> runs;
        for (const Corvick::Run &run : store->runs())
            if (run.loopID == id)
                runs.append(run);
        return runs;
    }
    // Waits for the background pool and the events it posted.
    static void settle()
    {
        offMainPool().waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private:
    QByteArray script() const
    {
        const QByteArray dir = path(QStringLiteral("tool")).toUtf8();
        return "#!/bin/sh\n"
               "d='" +
               dir +
               "'\n"
               "cat > \"$d/stdin\"\n"
               "[ -p \"$d/gate\" ] && read line < \"$d/gate\"\n"
               "cat \"$d/out\" 2>/dev/null\n"
               "s=$(cat \"$d/status\")\n"
               // "term": the tool ends by SIGTERM, as the run's time limit ends a hung one.
               "[ \"$s\" = term ] && kill -TERM $$\n"
               "exit $s\n";
    }
};

} // namespace AlertsTest
