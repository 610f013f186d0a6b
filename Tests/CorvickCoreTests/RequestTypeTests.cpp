// The request-type classifier and the words, phrases and floors of request types.
#include "CorvickCore/Domain/RequestType.hpp"

#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>

namespace RequestTypeTestsFile {
namespace {

using namespace Corvick;

TEST(RequestType, ClassifierRulesFireInOrder)
{
    struct Case
    {
        const char *text;
        RequestType expected;
    };
    const Case cases[] = {
        {"Please sign the lease renewal", RequestType::notice},           // whole-word lease
        {"Can you release the funds, please?", RequestType::other},       // release/please are no lease
        {"Approve the estimate of $1,200?", RequestType::vendorEstimate}, // estimate before decision
        {"Can you approve this?", RequestType::thirdPartyDecision},
        {"The tenant called about a leak", RequestType::callback}, // called contains call
        {"We need a repair on the sink", RequestType::maintenance},
        {"The contractor's invoice is attached", RequestType::legal}, // contractor contains contract
        {"NOTICE TO VACATE", RequestType::notice},                    // lower-cased first
        {"Payment went through", RequestType::payment},
        {"Could I get a quote?", RequestType::quoteRequest},
        {"", RequestType::other},
        {"sign the lease\u0301", RequestType::other}, // a combining mark stays in the word
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(RequestTypes::uncachedClassify(text), c.expected) << c.text;
        EXPECT_EQ(RequestTypes::classify(text), c.expected) << c.text;
        EXPECT_EQ(RequestTypes::classify(text), c.expected) << c.text << " (cached)";
    }
}

TEST(RequestType, WordsPhrasesAndFloors)
{
    EXPECT_EQ(requestTypeFromWord(u"notice"), RequestType::notice);
    EXPECT_EQ(requestTypeFromWord(u"Notice"), std::nullopt);
    EXPECT_EQ(requestTypeFromWord(u""), std::nullopt);
    for (int i = 0; i <= int(RequestType::other); ++i) {
        const auto type = RequestType(i);
        EXPECT_EQ(requestTypeFromWord(toWord(type)), type);
    }
    EXPECT_EQ(RequestTypes::floor(RequestType::legal), QStringLiteral("Legal: always needs your OK"));
    EXPECT_EQ(RequestTypes::floor(RequestType::notice), QStringLiteral("Lease or tenant notice: always needs your OK"));
    EXPECT_EQ(RequestTypes::floor(RequestType::maintenance),
              QStringLiteral("Money or third-party decision: always needs your OK"));
    EXPECT_EQ(RequestTypes::floor(RequestType::callback), QStringLiteral("Approval required for outward actions"));
    EXPECT_EQ(RequestTypes::displayName(RequestType::thirdPartyDecision), QStringLiteral("decisions for someone else"));
    EXPECT_EQ(RequestTypes::displayName(RequestType::other), QStringLiteral("requests"));
}

TEST(RequestType, CacheKeepsAnswersUnderConcurrencyAndEviction)
{
    // More distinct texts than the cache holds, classified from several threads at once, plus one
    // text larger than the cache's byte budget: every answer must equal the uncached one.
    QList<QString> texts;
    for (int i = 0; i < 6000; ++i)
        texts.append(QStringLiteral("invoice %1 call").arg(i));
    texts.append(QString(2'100'000, QChar(0x00e9)) + QStringLiteral(" eviction")); // 4.2 MB of UTF-8
    const QList<bool> agree = QtConcurrent::blockingMapped(texts, [](const QString &text) {
        return RequestTypes::classify(text) == RequestTypes::uncachedClassify(text);
    });
    EXPECT_FALSE(agree.contains(false));
    EXPECT_EQ(RequestTypes::classify(texts.last()), RequestType::legal);
}

} // namespace
} // namespace RequestTypeTestsFile
