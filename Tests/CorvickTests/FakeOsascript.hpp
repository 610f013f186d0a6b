// A fake `osascript` on PATH for the AppleScript senders: it saves every script it reads (script1,
// script2, … in its state folder) and, on its n-th run, does what the test planned for that run.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace CorvickTest {

class FakeOsascript
{
public:
    // Writes the fake into `root`/bin, keeps its state in `root`/fake and puts it first on PATH.
    explicit FakeOsascript(const QString &root)
        : state(root + QStringLiteral("/fake"))
        , m_bin(root + QStringLiteral("/bin"))
        , m_path(qgetenv("PATH"))
    {
        QDir().mkpath(state);
        writeFakeTool(m_bin, QStringLiteral("osascript"),
                      "#!/bin/sh\n"
                      "dir='" +
                          state.toUtf8() +
                          "'\n"
                          "n=$(( $(cat \"$dir/count\" 2>/dev/null || echo 0) + 1 ))\n"
                          "echo $n > \"$dir/count\"\n"
                          "cat > \"$dir/script$n\"\n"
                          "if [ -f \"$dir/plan$n\" ]; then . \"$dir/plan$n\"; fi\n");
        qputenv("PATH", m_bin.toUtf8() + ':' + m_path);
    }
    FakeOsascript(const FakeOsascript &) = delete;
    FakeOsascript &operator=(const FakeOsascript &) = delete;
    ~FakeOsascript() { qputenv("PATH", m_path); }

    // What the fake does on its `call`-th run: a shell snippet.
    void plan(int call, const QByteArray &snippet)
    {
        ASSERT_TRUE(writeFile(state + QStringLiteral("/plan%1").arg(call), snippet));
    }
    // The run reports an error the way osascript does: the text on standard error, exit 1.
    void planError(int call, const QByteArray &message)
    {
        plan(call, "cat >&2 <<'END_OF_TEXT'\n" + message + "\nEND_OF_TEXT\nexit 1\n");
    }
    // The run prints `result` as the script's result.
    void planResult(int call, const QByteArray &result)
    {
        plan(call, "cat <<'END_OF_TEXT'\n" + result + "\nEND_OF_TEXT\n");
    }
    // Takes the fake off PATH: scripts cannot run here.
    void remove() { QFile::remove(m_bin + QStringLiteral("/osascript")); }

    [[nodiscard]] QStringList scripts() const
    {
        QStringList out;
        for (int n = 1; QFile::exists(state + QStringLiteral("/script%1").arg(n)); ++n)
            out.append(QString::fromUtf8(readFile(state + QStringLiteral("/script%1").arg(n))));
        return out;
    }

    const QString state;

private:
    QString m_bin;
    QByteArray m_path;
};

// How a script-driven send ended: its failure's sentence, and whether the failure was certain
// (SendFailure "failed") rather than a plain CorvickError (the message may have gone).
struct Thrown
{
    QString message;
    bool certain = false;
    friend bool operator==(const Thrown &, const Thrown &) = default;
};

// Runs a send to its end; nothing when it succeeded.
inline std::optional<Thrown> thrownBy(QCoro::Task<void> sending)
{
    try {
        runTask(std::move(sending));
    } catch (const Corvick::SendFailure &failure) {
        EXPECT_EQ(failure.outcome(), Corvick::SendOutcome::failed);
        return Thrown{failure.message(), true};
    } catch (const Corvick::CorvickError &error) {
        return Thrown{error.message(), false};
    }
    return std::nullopt;
}

} // namespace CorvickTest
