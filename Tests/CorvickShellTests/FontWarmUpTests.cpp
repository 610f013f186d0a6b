// The font database's warm-up: what follows it runs on the thread that asked, and only once
// fontconfig's set-up is over, so the main thread never sets fontconfig up a second time beside it.
#include "Corvick/App/FontconfigWarmUp.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace FontWarmUpTestsFile {
namespace {

using namespace Corvick;

TEST(FontWarmUpTest, WhatFollowsRunsOnceOnTheAskingThreadAfterFontconfig)
{
    // Stands for fontconfig's set-up, which ends only once let go.
    std::promise<void> letGo;
    std::atomic<bool> fontconfigDone = false;
    std::jthread fontconfig([done = letGo.get_future(), &fontconfigDone] {
        done.wait();
        fontconfigDone = true;
    });
    QObject context;
    int runs = 0;
    bool afterFontconfig = false;
    bool onAskingThread = false;
    std::jthread database = warmUpFontDatabase(std::move(fontconfig), &context, [&] {
        ++runs;
        afterFontconfig = fontconfigDone;
        onAskingThread = QThread::currentThread() == context.thread();
    });

    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "ran while fontconfig was still setting up";

    letGo.set_value();
    // The call is queued before the warm-up's thread ends, and runs on this thread's next turn.
    database.join();
    EXPECT_EQ(runs, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(afterFontconfig);
    EXPECT_TRUE(onAskingThread);
}

} // namespace
} // namespace FontWarmUpTestsFile
