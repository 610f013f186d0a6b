#include "CorvickCore/AgentTasks/LiveTodaySummaryWriter.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/Process/StoppableChild.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/OffMain.hpp"

namespace Corvick {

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
    // A write cancelled while its tool runs stops the tool rather than letting it run out its time.
    auto child = std::make_shared<StoppableChild>();
    QMetaObject::Connection link;
    if (cancel.signal())
        link = QObject::connect(cancel.signal(), &ConnectorKit::CancelSignal::cancelled, [child] { child->cancel(); });
    Harness::Request toolRequest = request(digest);
    toolRequest.onStart = [child](const std::shared_ptr<ChildProcess> &started) { child->started(started); };
    std::optional<QString> sentence;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> writing = offMain([harness = m_harness, toolRequest, config = config] {
            return Json::requireString(harness.run(toolRequest, config), u"sentence");
        });
        sentence = co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    QObject::disconnect(link);
    if (child->isCancelled())
        throw ConnectorKit::Cancelled();
    if (failure)
        std::rethrow_exception(failure);
    co_return *sentence;
}

} // namespace Corvick
