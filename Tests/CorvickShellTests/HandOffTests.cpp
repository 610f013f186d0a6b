// The hand-off between launches: the line reader, a round trip through a real local socket,
// garbage, silent and oversized peers, a stale socket, and a peer of another user refused.
#include "Corvick/App/HandOff.hpp"
#include "CorvickCore/Process/Termination.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace HandOffTestsFile {
namespace {

using namespace Corvick;

TEST(HandOffLine, ReadsOnlyTheExpectedShape)
{
    const std::pair<QByteArray, std::optional<HandOffRequest>> cases[] = {
        {R"({"arguments":["corvick://loop/A","x"],"token":"t"})", HandOffRequest{{"corvick://loop/A", "x"}, "t"}},
        {R"({"arguments":[],"token":"","extra":1})", HandOffRequest{{}, ""}},
        {R"({"arguments":[1],"token":""})", std::nullopt},
        {R"({"arguments":"x","token":""})", std::nullopt},
        {R"({"arguments":[]})", std::nullopt},
        {R"(["arguments"])", std::nullopt},
        {R"({"arguments":["\ud800"],"token":""})", std::nullopt},
        {"garbage", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(HandOff::parse(line), expected) << line.toStdString();
    EXPECT_FALSE(HandOff::parse("{\"arguments\":[\"" + QByteArray(70000, 'a') + "\"],\"token\":\"\"}"));
    const HandOffRequest request{{"a b", "ü"}, "tok"};
    EXPECT_EQ(HandOff::parse(HandOff::encode(request).trimmed()), request);
    EXPECT_TRUE(HandOff::encode(request).endsWith('\n'));
}

class SocketPathTest : public CorvickTest::TempDirTest
{
protected:
    void SetUp() override
    {
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_temporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        QDir().mkpath(path("tmp"));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        qputenv("TMPDIR", m_temporary);
    }
    [[nodiscard]] QString privateFolder() const { return path("tmp/corvick-") + QString::number(getuid()); }
    [[nodiscard]] static int mode(const QString &file)
    {
        struct stat status
        {
        };
        return ::lstat(QFile::encodeName(file).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    }

private:
    QByteArray m_runtime;
    QByteArray m_temporary;
};

TEST_F(SocketPathTest, NamedFromTheCanonicalFolder)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("runtime")));
    EXPECT_EQ(HandOff::socketPath("/a"), HandOff::socketPath("/a"));
    EXPECT_NE(HandOff::socketPath("/a"), HandOff::socketPath("/b"));
    EXPECT_TRUE(HandOff::socketPath("/a").startsWith(path("runtime") + "/corvick-"));
    // A link to the data folder, or a path through one, names the same socket as the folder.
    ASSERT_TRUE(QDir().mkpath(path("data")));
    ASSERT_TRUE(QFile::link(path("data"), path("link")));
    EXPECT_EQ(HandOff::socketPath(path("link")), HandOff::socketPath(path("data")));
    EXPECT_EQ(HandOff::socketPath(path("link/../data")), HandOff::socketPath(path("data")));
}

TEST_F(SocketPathTest, WithoutARuntimeFolderOnlyAPrivateFolderOfTheUsersOwn)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString socket = HandOff::socketPath(path("data"));
    EXPECT_EQ(QFileInfo(socket).path(), privateFolder());
    EXPECT_EQ(mode(privateFolder()), 0700);

    // One left open to others is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(privateFolder()).constData(), 0777), 0);
    EXPECT_EQ(HandOff::socketPath(path("data")), socket);
    EXPECT_EQ(mode(privateFolder()), 0700);

    // A link put in its place (by anyone) is never used.
    ASSERT_TRUE(QDir(privateFolder()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    ASSERT_TRUE(QFile::link(path("elsewhere"), privateFolder()));
    EXPECT_EQ(HandOff::socketPath(path("data")), QString());
    EXPECT_FALSE(HandOff::send(QString(), HandOffRequest{}));
    HandOffServer server;
    EXPECT_FALSE(server.listen(QString()));

    // Another user's folder there is never used either.
    if (getuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root";
    ASSERT_TRUE(QFile::remove(privateFolder()));
    ASSERT_TRUE(QDir().mkpath(privateFolder()));
    ASSERT_EQ(::chown(QFile::encodeName(privateFolder()).constData(), 65534, 65534), 0);
    EXPECT_EQ(HandOff::socketPath(path("data")), QString());
}

class HandOffServerTest : public CorvickTest::TempDirTest
{
protected:
    QString socket() const { return path("s.sock"); }
    // The tests with another user's process need a folder that user can reach. The temporary
    // folder may sit inside one only this user may enter (TMPDIR set per job), so theirs is made
    // under /tmp, which every user passes through.
    QTemporaryDir shared{QStringLiteral("/tmp/corvick-handoff-XXXXXX")};
    QString sharedSocket() const { return shared.filePath(QStringLiteral("s.sock")); }

    static sockaddr_un unixAddress(const QByteArray &file)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, file.constData(), size_t(file.size()));
        return address;
    }
    // Runs `body` in a child dropped to uid 65534 (only system calls in it: the child of a
    // threaded process) and returns its exit code; -1 when it did not exit within 10 s.
    static int asAnotherUser(const std::function<int()> &body)
    {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            _exit(body());
        }
        if (child < 0)
            return -1;
        int status = 0;
        if (!QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000) || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // Connects, writes `bytes` and waits until the server closes the connection.
    bool closedAfter(const QByteArray &bytes)
    {
        QLocalSocket peer;
        peer.connectToServer(socket());
        if (!peer.waitForConnected(2000))
            return false;
        if (!bytes.isEmpty())
            peer.write(bytes);
        return QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10000);
    }
};

TEST_F(HandOffServerTest, RoundTripReplacingAStaleSocket)
{
    // A killed instance's socket file stays behind.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(socket()).constData(), sizeof address.sun_path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(socket()));

    HandOffServer server;
    ASSERT_TRUE(server.listen(socket()));
    QSignalSpy received(&server, &HandOffServer::received);
    const HandOffRequest request{{"corvick://loop/A"}, "token"};
    QFuture<bool> sent = QtConcurrent::run([path = socket(), request] { return HandOff::send(path, request); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.isFinished(); }, 10000));
    EXPECT_TRUE(sent.result());
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).value<HandOffRequest>(), request);
    // The user-only access: no one else may open it.
    EXPECT_EQ(QFile::permissions(socket()) & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}

TEST_F(HandOffServerTest, GarbageSilentAndOversizedPeersAreClosed)
{
    HandOffServer server;
    ASSERT_TRUE(server.listen(socket()));
    QSignalSpy received(&server, &HandOffServer::received);
    EXPECT_TRUE(closedAfter("garbage\n"));
    EXPECT_TRUE(closedAfter(QByteArray(HandOff::maximumBytes + 10, 'x')));
    EXPECT_TRUE(closedAfter({}));
    EXPECT_EQ(received.count(), 0);
    // The server still serves after them.
    QFuture<bool> sent = QtConcurrent::run([path = socket()] { return HandOff::send(path, HandOffRequest{}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.isFinished(); }, 10000));
    EXPECT_TRUE(sent.result());
}

// Ctrl+C ends the window at once, with no shutdown to close the server: the socket goes all the
// same. The child here is this process as it listens, forked (system calls only from then on).
TEST_F(HandOffServerTest, AnInstanceEndedByCtrlCLeavesNoSocket)
{
    const auto interrupted = [] {
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        const pid_t child = fork();
        if (child == 0) {
            sigset_t stops;
            sigemptyset(&stops);
            for (const int stop : Termination::stopSignals)
                sigaddset(&stops, stop);
            Termination::install();
            ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
            // Signalled only once its handler is in place.
            [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        int status = 0;
        return started && ::kill(child, SIGINT) == 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
               WTERMSIG(status) == SIGINT;
    };
    {
        HandOffServer server;
        ASSERT_TRUE(server.listen(socket()));
        ASSERT_TRUE(interrupted());
        EXPECT_FALSE(QFile::exists(socket()));
    }
    // Once the server has closed, a socket at the path is another instance's: it stays.
    {
        HandOffServer closed;
        ASSERT_TRUE(closed.listen(socket()));
    }
    const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unixAddress(QFile::encodeName(socket()));
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_TRUE(interrupted());
    EXPECT_TRUE(QFile::exists(socket()));
    ::close(other);
}

TEST_F(HandOffServerTest, NoServerNoHandOff)
{
    EXPECT_FALSE(HandOff::send(socket(), HandOffRequest{}));
}

TEST_F(HandOffServerTest, APeerOfAnotherUserIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "dropping to another user needs root";
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    HandOffServer server(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(server.listen(sharedSocket()));
    QSignalSpy received(&server, &HandOffServer::received);
    const QByteArray line = HandOff::encode(HandOffRequest{{"corvick://loop/A"}, ""});
    const sockaddr_un address = unixAddress(QFile::encodeName(sharedSocket()));
    const int answered = asAnotherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return 4;
        if (::write(fd, line.constData(), size_t(line.size())) < 0)
            return 0;
        char answer[4] = {};
        return ::read(fd, answer, 3) > 0 ? 1 : 0;
    });
    EXPECT_EQ(answered, 0) << "the other user's peer got an answer";
    EXPECT_EQ(received.count(), 0);
}

TEST_F(HandOffServerTest, ALaunchNeverHandsOverToAnotherUsersSocket)
{
    if (getuid() != 0)
        GTEST_SKIP() << "a listener of another user needs root";
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QByteArray target = QFile::encodeName(sharedSocket());
    const QByteArray bound = target + ".new";
    const sockaddr_un address = unixAddress(bound);
    // Another user listening where a launch looks (put in place once listening): 1 when any byte
    // reached it.
    QFuture<int> listener = QtConcurrent::run([&] {
        return asAnotherUser([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::umask(0);
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
                ::rename(bound.constData(), target.constData()) != 0)
                return 4;
            const int peer = ::accept(fd, nullptr, nullptr);
            char byte = 0;
            const ssize_t got = ::read(peer, &byte, 1);
            if (got > 0)
                (void)!::write(peer, "ok\n", 3);
            return got > 0 ? 1 : 0;
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(sharedSocket()) || listener.isFinished(); }, 10000));
    ASSERT_TRUE(QFile::exists(sharedSocket())) << "the other user could not listen: " << listener.result();
    EXPECT_FALSE(HandOff::send(sharedSocket(), HandOffRequest{{"corvick://loop/A"}, "token"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.isFinished(); }, 15000));
    EXPECT_EQ(listener.result(), 0) << "the other user's listener received the hand-off";
}

} // namespace
} // namespace HandOffTestsFile
