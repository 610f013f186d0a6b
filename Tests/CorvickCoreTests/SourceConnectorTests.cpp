// The work-app contract: error texts, the default open address, the channel word of a source, the
// address kind and the character-reference decoder.
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/SourceConnector/WorkAppText.hpp"

#include <gtest/gtest.h>

namespace SourceConnectorTestsFile {
namespace {

using namespace Corvick;

class OpenOnly : public SourceConnector
{
public:
    QString id() const override { return QStringLiteral("slack:T1"); }
    QString displayName() const override { return QStringLiteral("Slack"); }
    Source source() const override { return Source::slack; }
    ConnectorStatus status() const override { return ConnectorStatus::ready; }
    std::optional<QString> collectionNote() const override { return std::nullopt; }
    void setKnownConversations(QSet<QString>) override {}
    QCoro::Task<Collection> collect(std::optional<QString>) override { co_return Collection{}; }
};

TEST(SourceConnector, ErrorDescriptions)
{
    using E = SourceConnectorError;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    const std::vector<std::pair<E, QString>> cases{
        {E::reconnect(QStringLiteral("Slack")), QStringLiteral("Reconnect Slack")},
        {E::reconnect(QStringLiteral("Basecamp")), QStringLiteral("Reconnect Basecamp")},
        {E::rateLimited(when), QStringLiteral("Rate limit reached. Corvick will try again later.")},
        {E::invalidResponse(), QStringLiteral("Couldn't read the app's response.")},
        {E::forbidden(), QStringLiteral("API method not allowed.")},
        {E::deferred(), QStringLiteral("Collecting recent activity. Continuing next check.")},
        {E::inaccessible(), QStringLiteral("This activity is no longer accessible.")},
    };
    for (const auto &[error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(QString::fromUtf8(error.what()), text);
    }
    EXPECT_EQ(E::rateLimited(when).notBefore(), when);
    EXPECT_FALSE(E::rateLimited(when) == E::rateLimited(when.addSecs(1)));
}

TEST(SourceConnector, OpenURLOnlyForHttpsAndSlack)
{
    OpenOnly connector;
    const std::vector<std::pair<const char *, bool>> cases{
        {"slack://channel?team=T1&id=C1&message=1700000000.000100", true},
        {"https://3.basecamp.com/1/buckets/2/messages/3", true},
        {"http://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"not a url at all", false},
    };
    for (const auto &[text, opens] : cases) {
        ThreadCtx thread;
        thread.openURL = QString::fromUtf8(text);
        const auto url = connector.openURL(thread);
        EXPECT_EQ(url.has_value(), opens) << text;
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), thread.openURL);
        }
    }
}

TEST(SourceConnector, StepChannelAndAddressKind)
{
    EXPECT_EQ(stepChannel(Source::mail), Channel::email);
    EXPECT_EQ(stepChannel(Source::slack), Channel::slack);
    EXPECT_EQ(stepChannel(Source::basecamp), Channel::basecamp);
    for (const Source source : {Source::imessage, Source::quo, Source::calendar})
        EXPECT_EQ(stepChannel(source), Channel::text);

    using Kind = Endpoint::Kind;
    const std::vector<std::pair<const char *, Kind>> kinds{
        {"slack:T1:U1@x.com", Kind::handle},
        {"basecamp:9@y", Kind::handle},
        {"Slack:T1:U1", Kind::phone},
        {"sam@example.com", Kind::email},
        {"", Kind::phone},
        {"+1 555 0100", Kind::phone},
    };
    for (const auto &[address, kind] : kinds)
        EXPECT_EQ(Endpoint::kindFor(QString::fromUtf8(address)), kind) << address;
}

TEST(WorkAppText, Decode)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"&amp;", "&"},
        {"&lt;b&gt;", "<b>"},
        {"&quot;x&apos;", "\"x'"},
        {"a&nbsp;b", "a b"},  // an ordinary space, not U+00A0
        {"&amp;lt;", "&lt;"}, // one pass only
        {"&#65;&#x41;", "AA"},
        {"&#X41;", "&#X41;"},
        {"&AMP;", "&AMP;"},
        {"&copy;", "&copy;"},
        {"&#;", "&#;"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#x1F600; ok", QString::fromUtf8("\U0001F600 ok")},
        {"&#0;", QString(QChar(0xFFFD))}, // never a NUL
        {"no references", "no references"},
        {"", ""},
        {"&amp", "&amp"},
        {"x &#38;amp; y", "x &amp; y"},
        {"&#x4a;&#x4A;&#0065;", "JJA"},
        {"&#x;&#xG;&#65 ;&#65", "&#x;&#xG;&#65 ;&#65"},
        {"a &", "a &"},
        {"&&amp;&&#65;;", "&&&A;"},
        {"&#xFFFFFFFF;", "&#xFFFFFFFF;"},
        {"&#x100000041;", "&#x100000041;"}, // not read modulo 32 bits
        {"&#x10FFFF;&#55295;", QString::fromUcs4(U"\U0010FFFF\uD7FF")},
        {"&#57343;&amp;", "&#57343;&"},
        {QChar(0xD83D) + QString(QChar(0xDE00)) + "&lt;", QString::fromUtf8("\U0001F600<")},
        {QChar(0xD800) + QString("&lt;"), QChar(0xD800) + QString("&lt;")}, // not UTF-16: left as it is
        {"&lt;" + QString(QChar(0xDC00)), "&lt;" + QString(QChar(0xDC00))},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(WorkAppText::decode(input), expected) << input.toStdString();
}

} // namespace
} // namespace SourceConnectorTestsFile
