// Running triage and calendar judging: batching, the harness request, and turning the
// tool's output into the structured answer or one failure sentence.
#include "CorvickCore/Triage/Triage.hpp"

#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

namespace {

// The tool is found where the account keeps it or where the configuration says, never through a
// login shell.
std::optional<QString> noShell(const QString &)
{
    return std::nullopt;
}

} // namespace

Triage::Triage(Config config, QString home)
    : Triage(std::move(config), std::move(home), Setup())
{
}

Triage::Triage(Config config, QString home, Setup setup)
    : Triage(TriageInput{std::move(config), std::move(home), {}, {}, {}, {}, {}, {}, {}}, std::move(setup))
{
}

Triage::Triage(TriageInput input, Setup setup)
    : TriageInput(std::move(input))
    , setup(std::move(setup))
{
}

std::optional<QString> Triage::claudePath(const Config &config, const QString &userHome)
{
    return AgentBinaries::path(QStringLiteral("claude"), config.claudePath, userHome, noShell);
}

Harness::Request Triage::request(const Config &config, const QString &home, const QString &system, const QString &user,
                                 const QString &schema, const Setup &setup)
{
    Harness::Request request;
    request.mode = Harness::Mode::sealed;
    request.prompt = user;
    request.schema = schema;
    request.cwd = home;
    request.model = config.model;
    request.systemPrompt = system;
    request.timeout = setup.timeout;
    return request;
}

Harness Triage::harness(const Setup &setup)
{
    return Harness(Harness::Setup{.home = setup.userHome, .shell = noShell, .runner = setup.runner});
}

QMap<QString, QList<Triage::Result>> Triage::run(const QList<ThreadCtx> &threads) const
{
    QMap<QString, QList<Result>> results;
    // Each model call carries at most eight threads: 20 threads make three calls, of 8, 8 and 4.
    // The system prompt is built per batch because it holds the guidance of that batch's jobs
    // only.
    for (qsizetype start = 0; start < threads.size(); start += 8) {
        const QList<ThreadCtx> batch = threads.mid(start, 8);
        const QString system = systemPrompt(batch);
        const QString user = userPrompt(batch);
        // When `call` is set it answers in place of the harness, with the same two prompts and
        // schema.
        const ThreadsReply reply = ThreadsReply::fromJson(
            call ? call(system, user, schema())
                 : harness(setup).run(request(config, home, system, user, schema(), setup), config));
        for (ThreadResult thread : reply.threads) {
            const auto attached = attachments.constFind(thread.id);
            // The attached job is filled in only when the answer holds a single loop that names
            // none. With two or more loops nothing tells which one continues that job, so they
            // keep what the model wrote.
            if (thread.loops.size() == 1 && !thread.loops.first().loop_id && attached != attachments.cend())
                thread.loops.first().loop_id = *attached;
            // Inserting replaces, so if a thread id comes back twice the last answer stands. A
            // thread the reply leaves out gets no key at all, which differs from a key with an
            // empty list.
            results.insert(thread.id, thread.loops);
        }
    }
    return results;
}

QMap<QString, Triage::EventResult> Triage::judge(const QList<Event> &events) const
{
    QMap<QString, EventResult> results;
    // No events means no model call.
    if (events.isEmpty())
        return results;
    const EventsReply reply = EventsReply::fromJson(harness(setup).run(
        request(config, home, judgeSystemPrompt(), judgeUserPrompt(events), eventSchema(), setup), config));
    for (const EventResult &event : reply.events) {
        // The first answer for an event id wins, the opposite of what run does for threads.
        if (!results.contains(event.id))
            results.insert(event.id, event);
    }
    return results;
}

} // namespace Corvick
