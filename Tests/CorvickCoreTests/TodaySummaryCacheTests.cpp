// The briefing-sentence cache: when the writer is asked, what a failure leaves, and two refreshes
// whose writes return out of order.
#include "CorvickCore/Presenters/TodaySummaryCache.hpp"

#include "PresentersTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace TodaySummaryCacheTestsFile {
namespace {

using namespace PresentersTest;
using CorvickTest::runTask;

// The ready count goes in twice, as the section total and as readyDrafts, so the two agree. The
// coming-up number has no parameter of its own: it follows from how many scheduled jobs are added.
// digestOf(2, 1, 0) reads as 2 ready, 1 waiting and 0 coming up.
TodayDigest digestOf(qint64 ready, qint64 waiting, int scheduled, int emergencies = 0)
{
    TodayDigest digest;
    for (const QString &key : TodayDigest::sectionOrder())
        digest.sections.insert(key, DigestSection());
    digest.sections[TodayDigest::readyKey].total = ready;
    digest.readyDrafts = ready;
    digest.sections[TodayDigest::waitingKey].total = waiting;
    for (int i = 0; i < scheduled; ++i)
        digest.scheduled.append(job(QStringLiteral("S%1").arg(i)));
    for (int i = 0; i < emergencies; ++i)
        digest.emergencies.append(job(QStringLiteral("E%1").arg(i)));
    return digest;
}

// Answers each write with the next text, or throws when told to fail; counts the calls.
class ScriptedWriter final : public TodaySummaryWriting
{
public:
    QStringList answers;
    bool fail = false;
    int calls = 0;

    // Being a coroutine, the throw below does not leave the call itself: it is stored in the task
    // and rises where the cache awaits it.
    QCoro::Task<QString> write(TodayDigest digest, ConnectorKit::CancelToken cancel) override
    {
        Q_UNUSED(digest);
        Q_UNUSED(cancel);
        // Counted before the failure check, so a write that throws still shows up in calls.
        ++calls;
        if (fail)
            throw std::runtime_error("the tool is missing");
        // takeFirst needs a non-empty list, so a test must supply one answer for each call it
        // expects to succeed.
        co_return answers.takeFirst();
    }
};

TEST(TodaySummaryCache, AsksOncePerCounts)
{
    auto cache = std::make_shared<TodaySummaryCache>();
    auto writer = std::make_shared<ScriptedWriter>();
    writer->answers = {"Two drafts wait for you.", "One draft waits."};
    EXPECT_FALSE(cache->fingerprint());
    EXPECT_EQ(cache->sentence(), "");

    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(2, 1, 0), writer)), "Two drafts wait for you.");
    // The key is the count sentence itself plus the emptiness flag, so a change that alters
    // neither cannot trigger another write.
    EXPECT_EQ(cache->fingerprint(), "2 drafts are ready, 1 job waits on you, and 0 are coming up.|empty:false");
    // Other jobs, same counts: the same sentence without asking.
    TodayDigest same = digestOf(2, 1, 0);
    // The themKey total has no place in the count sentence, so raising it to 4 leaves the key as
    // it was.
    same.sections[TodayDigest::themKey].total = 4;
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, same, writer)), "Two drafts wait for you.");
    EXPECT_EQ(writer->calls, 1);
    // Counts that change ask again.
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(1, 1, 0), writer)), "One draft waits.");
    EXPECT_EQ(writer->calls, 2);
    EXPECT_EQ(cache->sentence(), "One draft waits.");
}

TEST(TodaySummaryCache, EmptyDigestNeedsNoWriter)
{
    auto cache = std::make_shared<TodaySummaryCache>();
    auto writer = std::make_shared<ScriptedWriter>();
    writer->answers = {"Something urgent."};
    // Scheduled jobs do not make a digest non-empty.
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(0, 0, 2), writer)), "Nothing needs you right now.");
    EXPECT_EQ(writer->calls, 0);
    // A digest with no sections at all must count as empty too, not only one whose totals are 0.
    EXPECT_TRUE(TodaySummaryCache::isEmpty(TodayDigest()));
    // One emergency with the same counts is another key, and asks.
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(0, 0, 2, 1), writer)), "Something urgent.");
    // The emergency adds a leading clause to the key and turns the flag to false, while the 0, 0
    // and 2 behind it stay the same.
    EXPECT_EQ(cache->fingerprint(),
              "1 job needs you now, 0 drafts are ready, 0 jobs wait on you, and 2 are coming up.|empty:false");
    EXPECT_EQ(writer->calls, 1);
}

TEST(TodaySummaryCache, FailureLeavesTheCountSentenceAndIsNotRetried)
{
    auto cache = std::make_shared<TodaySummaryCache>();
    auto writer = std::make_shared<ScriptedWriter>();
    writer->fail = true;
    // Built from digestOf(1, 2, 1); noun and verb follow each number, so 1 gives "draft is" and 2
    // gives "jobs wait".
    const QString counts = "1 draft is ready, 2 jobs wait on you, and 1 is coming up.";
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(1, 2, 1), writer)), counts);
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(1, 2, 1), writer)), counts);
    // The failed write still settled these counts: the second refresh was answered from the cache.
    // Only the new counts further down reach the writer again.
    EXPECT_EQ(writer->calls, 1);
    writer->fail = false;
    writer->answers = {"All calm."};
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(1, 0, 1), writer)), "All calm.");
    EXPECT_EQ(writer->calls, 2);
}

TEST(TodaySummaryCache, OlderWriteReturningLastIsDropped)
{
    struct Case
    {
        const char *what;
        bool firstFails;
    };
    for (const Case c : {Case{"the older write succeeds", false}, Case{"the older write fails", true}}) {
        auto cache = std::make_shared<TodaySummaryCache>();
        auto writer = std::make_shared<GatedWriter>();
        // A QCoro task starts running when it is called, not when it is awaited. Both refreshes
        // therefore reach the writer here, in this order, and pending[0] belongs to the older one.
        QCoro::Task<QString> first = TodaySummaryCache::refresh(cache, digestOf(3, 0, 0), writer);
        QCoro::Task<QString> second = TodaySummaryCache::refresh(cache, digestOf(0, 3, 0), writer);
        // An assertion that stops the test, because the code below indexes into pending.
        ASSERT_EQ(writer->pending.size(), 2) << c.what;
        writer->deliver(1, "Three jobs need you.");
        EXPECT_EQ(runTask(std::move(second)), "Three jobs need you.") << c.what;
        if (c.firstFails) {
            // The exception must be set before finish, which is what lets the waiting refresh
            // resume.
            writer->pending[0]->setException(std::make_exception_ptr(std::runtime_error("timed out")));
            writer->pending[0]->finish();
        } else {
            writer->deliver(0, "Three drafts are ready.");
        }
        // The older refresh returns the sentence the cache holds now, not its own answer or a
        // count sentence for 3 drafts.
        EXPECT_EQ(runTask(std::move(first)), "Three jobs need you.") << c.what;
        EXPECT_EQ(cache->sentence(), "Three jobs need you.") << c.what;
        // The key must stay that of the second digest, 0 ready and 3 waiting. If the late write
        // replaced it, the sentence and its key would describe different counts.
        EXPECT_EQ(cache->fingerprint(), "0 drafts are ready, 3 jobs wait on you, and 0 are coming up.|empty:false")
            << c.what;
    }
}

TEST(TodaySummaryCache, CancelledRunKeepsTheOldSentenceAndAsksAgainForItsCounts)
{
    auto cache = std::make_shared<TodaySummaryCache>();
    auto writer = std::make_shared<GatedWriter>();
    QCoro::Task<QString> first = TodaySummaryCache::refresh(cache, digestOf(1, 0, 0), writer);
    writer->deliver(0, "One draft waits.");
    EXPECT_EQ(runTask(std::move(first)), "One draft waits.");

    ConnectorKit::CancelSource source;
    QCoro::Task<QString> second = TodaySummaryCache::refresh(cache, digestOf(2, 0, 0), writer, source.token());
    ASSERT_EQ(writer->tokens.size(), 2);
    EXPECT_FALSE(writer->tokens[1].isCancelled());
    source.cancel();
    EXPECT_TRUE(writer->tokens[1].isCancelled());
    // The writer answers anyway (it may have finished as the cancel came): the answer is dropped.
    writer->deliver(1, "Two drafts wait.");
    EXPECT_EQ(runTask(std::move(second)), "One draft waits.");
    // The key is cleared although the sentence stays. Had the key for 2 drafts been kept, the next
    // refresh with those counts would return "One draft waits." without asking.
    EXPECT_FALSE(cache->fingerprint());

    // The same counts again ask the writer instead of reusing the older sentence.
    QCoro::Task<QString> third = TodaySummaryCache::refresh(cache, digestOf(2, 0, 0), writer);
    ASSERT_EQ(writer->pending.size(), 3);
    writer->deliver(2, "Two drafts wait.");
    EXPECT_EQ(runTask(std::move(third)), "Two drafts wait.");

    // A token cancelled before the run starts asks nothing.
    EXPECT_EQ(runTask(TodaySummaryCache::refresh(cache, digestOf(5, 0, 0), writer, source.token())),
              "Two drafts wait.");
    // Still the three writes from before: the cancelled token stopped the run ahead of the writer,
    // and the sentence for 2 drafts was kept although the digest says 5.
    EXPECT_EQ(writer->pending.size(), 3);
}

} // namespace
} // namespace TodaySummaryCacheTestsFile
