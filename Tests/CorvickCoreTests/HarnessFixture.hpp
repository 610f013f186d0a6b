// A fixture for harness tests: fake claude and codex tools that record how they were called and
// answer with whatever the test put in their files.
#pragma once

#include "CorvickCore/Agent/Harness.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>

#include <future>
#include <utility>

namespace CorvickTest {

class HarnessTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        QDir().mkpath(rec());
        answer("claude.status", "0");
        answer("list.out", "[]");
        answer("list.status", "0");
        answer("exec.status", "0");
        config.claudePath = writeFakeTool(path("bin"), "claude", claudeScript());
        config.codexPath = writeFakeTool(path("bin"), "codex", codexScript());
    }

    [[nodiscard]] QString rec() const { return path(QStringLiteral("rec")); }
    // Besides "<tool>.args", "<tool>.stdin" and "<tool>.cwd", claude keeps the file it was handed as its
    // system prompt in "claude.system" and that file's mode in "claude.systemmode".
    // What the fake tool prints or how it ends: "claude.out", "claude.err", "claude.status",
    // "list.out", "list.err", "list.status", "exec.out", "exec.err", "exec.status", "exec.final"
    // (the final message codex writes to its output file), "hang" (the tool never ends) and "term"
    // (claude ends by SIGTERM, as the time limit ends a hung one).
    void answer(const QString &name, const QByteArray &bytes) { writeFile(rec() + "/" + name, bytes); }
    [[nodiscard]] QByteArray recorded(const QString &name) const { return readFile(rec() + "/" + name); }
    [[nodiscard]] bool wasRecorded(const QString &name) const { return QFile::exists(rec() + "/" + name); }
    // A NUL-separated argument record as a list, empty arguments kept.
    [[nodiscard]] QStringList recordedArgs(const QString &name) const
    {
        QStringList args = QString::fromUtf8(recorded(name)).split(QChar(u'\0'));
        if (!args.isEmpty())
            args.removeLast();
        return args;
    }

    [[nodiscard]] Corvick::Harness::Request request(const QString &runner = QStringLiteral("claude")) const
    {
        Corvick::Harness::Request r;
        r.runner = runner;
        r.prompt = QStringLiteral("Find the invoice for 12 Elm St.");
        r.schema = QStringLiteral(R"({"type":"object","properties":{"done":{"type":"boolean"}}})");
        r.cwd = path(QStringLiteral("data/agent"));
        return r;
    }

    // Runs the harness on its own thread with a watchdog; collects the events.
    QJsonObject run(const Corvick::Harness::Request &r, double watchdogSeconds = 20)
    {
        events.clear();
        auto future = std::async(std::launch::async, [&] {
            return harness.run(r, config, [&](const Corvick::RunEvent &event) { events.append(event); });
        });
        const bool ready = future.wait_for(std::chrono::duration<double>(watchdogSeconds)) == std::future_status::ready;
        EXPECT_TRUE(ready) << "the harness did not return within " << watchdogSeconds << " s";
        return future.get();
    }
    // The error sentence of a failing run, or a marker when it did not fail.
    QString failure(const Corvick::Harness::Request &r)
    {
        try {
            (void)run(r);
        } catch (const Corvick::Error &error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    }
    [[nodiscard]] QList<std::pair<QString, QString>> eventPairs() const
    {
        QList<std::pair<QString, QString>> pairs;
        for (const Corvick::RunEvent &event : events)
            pairs.append({event.kind, event.text});
        return pairs;
    }
    // Files left in the run's working folder.
    [[nodiscard]] QStringList leftovers(const Corvick::Harness::Request &r) const
    {
        return QDir(r.cwd).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    Corvick::Config config;
    // No login shell: a tool not found stays not found without asking the machine's shell.
    Corvick::Harness harness{Corvick::Harness::Setup{path(QStringLiteral("home")),
                                                     [](const QString &) { return std::optional<QString>(); },
                                                     Corvick::Runner(Corvick::Runner::Grace{0.5, 0.5})}};
    QList<Corvick::RunEvent> events;

private:
    [[nodiscard]] QByteArray claudeScript() const
    {
        const QByteArray r = rec().toUtf8();
        return "#!/bin/sh\n"
               "rec='" +
               r +
               "'\n"
               "printf '%s\\0' \"$@\" > \"$rec/claude.args\"\n"
               "pwd > \"$rec/claude.cwd\"\n"
               "while [ $# -gt 0 ]; do\n"
               "  if [ \"$1\" = --system-prompt-file ]; then\n"
               "    cp \"$2\" \"$rec/claude.system\"; stat -c %a \"$2\" > \"$rec/claude.systemmode\"\n"
               "  fi\n"
               "  shift\n"
               "done\n"
               "cat > \"$rec/claude.stdin\"\n"
               "cat \"$rec/claude.out\" 2>/dev/null\n"
               "cat \"$rec/claude.err\" >&2 2>/dev/null\n"
               "[ -f \"$rec/hang\" ] && exec sleep 30\n"
               "[ -f \"$rec/term\" ] && kill -TERM $$\n"
               "exit $(cat \"$rec/claude.status\")\n";
    }
    [[nodiscard]] QByteArray codexScript() const
    {
        const QByteArray r = rec().toUtf8();
        return "#!/bin/sh\n"
               "rec='" +
               r +
               "'\n"
               "if [ \"${19}\" = mcp ]; then\n"
               "  printf '%s\\0' \"$@\" > \"$rec/list.args\"\n"
               "  pwd > \"$rec/list.cwd\"\n"
               "  cat \"$rec/list.out\"\n"
               "  cat \"$rec/list.err\" >&2 2>/dev/null\n"
               "  exit $(cat \"$rec/list.status\")\n"
               "fi\n"
               "printf '%s\\0' \"$@\" > \"$rec/exec.args\"\n"
               "cat > \"$rec/exec.stdin\"\n"
               "while [ $# -gt 0 ]; do\n"
               "  case \"$1\" in -o) out=\"$2\";; --output-schema) schema=\"$2\";; esac\n"
               "  shift\n"
               "done\n"
               "cp \"$schema\" \"$rec/exec.schema\"\n"
               "stat -c %a \"$schema\" \"$out\" > \"$rec/exec.modes\"\n"
               "cat \"$rec/exec.out\" 2>/dev/null\n"
               "cat \"$rec/exec.err\" >&2 2>/dev/null\n"
               "[ -f \"$rec/exec.final\" ] && cat \"$rec/exec.final\" > \"$out\"\n"
               "[ -f \"$rec/hang\" ] && exec sleep 30\n"
               "exit $(cat \"$rec/exec.status\")\n";
    }
};

} // namespace CorvickTest
