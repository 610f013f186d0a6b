// The relaunch: the folder is free before the new copy starts, the new copy gets the same
// arguments, and the application quits even when the program cannot start.
#include "Corvick/Platform/Relaunch.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace RelaunchTestsFile {
namespace {

using namespace Corvick;

class RelaunchTest : public CorvickTest::TempDirTest
{
};

TEST_F(RelaunchTest, NewCopyFindsTheFolderFreeAndTheSameArguments)
{
    const QString data = path(QStringLiteral("data"));
    const QString record = path(QStringLiteral("record.txt"));
    auto store = std::make_unique<Store>(data);
    ASSERT_FALSE(store->readOnly());
    // Records its arguments and whether it could take the folder lock at once.
    const QString program = CorvickTest::writeFakeTool(
        path(QStringLiteral("bin")), QStringLiteral("corvick"),
        QStringLiteral("#!/bin/sh\n"
                       "if flock -n \"%1/corvick.lock\" true; then lock=free; else lock=held; fi\n"
                       "printf '%s|%s\\n' \"$*\" \"$lock\" > \"%2.tmp\" && mv \"%2.tmp\" \"%2\"\n")
            .arg(data, record)
            .toUtf8());
    auto waitForRecord = [&record] {
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(record) && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QByteArray text = CorvickTest::readFile(record);
        QFile::remove(record);
        return text;
    };
    // Without releasing, the new copy would find the folder taken: the probe can tell.
    ASSERT_TRUE(Relaunch::run(program, {QStringLiteral("x")}, {}, {}));
    EXPECT_EQ(waitForRecord(), QByteArray("x|held\n"));

    bool quit = false;
    const bool started = Relaunch::run(
        program, {QStringLiteral("--background"), QStringLiteral("two words")}, [&store] { store.reset(); },
        [&quit] { quit = true; });
    EXPECT_TRUE(started);
    EXPECT_TRUE(quit);
    EXPECT_EQ(waitForRecord(), QByteArray("--background two words|free\n"));
}

TEST_F(RelaunchTest, FailedStartStillQuits)
{
    bool released = false;
    bool quit = false;
    EXPECT_FALSE(Relaunch::run(
        path(QStringLiteral("missing")), {}, [&] { released = true; }, [&] { quit = true; }));
    EXPECT_TRUE(released);
    EXPECT_TRUE(quit);
}

} // namespace
} // namespace RelaunchTestsFile
