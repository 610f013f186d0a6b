// The hand-off between launches: the line reader, a round trip through a real local socket,
// garbage, silent and oversized peers, a stale socket, and a peer of another user refused.
#include "Corvick/App/HandOff.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Corvick;

namespace {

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

TEST(HandOffLine, SocketPathDependsOnTheFolder)
{
    EXPECT_EQ(HandOff::socketPath("/a"), HandOff::socketPath("/a"));
    EXPECT_NE(HandOff::socketPath("/a"), HandOff::socketPath("/b"));
}

class HandOffServerTest : public CorvickTest::TempDirTest
{
protected:
    QString socket() const { return path("s.sock"); }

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

TEST_F(HandOffServerTest, NoServerNoHandOff)
{
    EXPECT_FALSE(HandOff::send(socket(), HandOffRequest{}));
}

TEST_F(HandOffServerTest, APeerOfAnotherUserIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "dropping to another user needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0777), 0);
    HandOffServer server(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(server.listen(socket()));
    QSignalSpy received(&server, &HandOffServer::received);
    const QByteArray line = HandOff::encode(HandOffRequest{{"corvick://loop/A"}, ""});
    const QByteArray target = QFile::encodeName(socket());
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here: the child of a threaded process.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, target.constData(), size_t(target.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(4);
        if (::write(fd, line.constData(), size_t(line.size())) < 0)
            _exit(0);
        char answer[4] = {};
        _exit(::read(fd, answer, 3) > 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's peer got an answer";
    EXPECT_EQ(received.count(), 0);
}

} // namespace
