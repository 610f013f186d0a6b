/*
 * Turns a digest of the day's counts into one briefing sentence by running an agent through the
 * harness. `request` puts the digest's summary in the prompt and attaches a schema for the reply.
 * `write` checks for cancellation, packs that request with the harness and config into a job for
 * `offMain`, and awaits the sentence read from the JSON answer.
 */
#include "CorvickCore/Presenters/LiveTodaySummaryWriter.hpp"

#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/OffMain.hpp"

namespace Corvick {

// The property name here must match the one `write` reads from the answer.
const QString LiveTodaySummaryWriter::schema = QStringLiteral(
    R"({"type":"object","properties":{"sentence":{"type":"string"}},"required":["sentence"],"additionalProperties":false})");

LiveTodaySummaryWriter::LiveTodaySummaryWriter(QString home, Config config, Harness harness)
    : home(std::move(home))
    , config(std::move(config))
    , m_harness(std::move(harness))
{
}

Harness::Request LiveTodaySummaryWriter::request(const TodayDigest &digest) const
{
    Harness::Request request;
    request.runner = QStringLiteral("claude");
    request.prompt =
        QStringLiteral("Write one short briefing sentence from these counts. Do not add facts: ") + digest.summary();
    request.schema = schema;
    request.cwd = home + QStringLiteral("/summary-work");
    request.blockedTools = Agent::blockedTools();
    request.timeout = 45;
    return request;
}

QCoro::Task<QString> LiveTodaySummaryWriter::write(TodayDigest digest, ConnectorKit::CancelToken cancel)
{
    cancel.throwIfCancelled();
    // Everything is captured by value, so the work reads nothing through `this` while it runs
    // elsewhere.
    auto work = [harness = m_harness, request = request(digest), config = config] {
        const QByteArray answer = harness.run(request, config, [](const RunEvent &) {});
        return Json::requireString(Json::parseObject(answer), u"sentence");
    };
    QCoro::Task<QString> sentence = offMain(std::move(work));
    co_return co_await std::move(sentence);
}

} // namespace Corvick
