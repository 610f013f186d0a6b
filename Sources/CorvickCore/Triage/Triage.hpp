// Triage and calendar judging through the `claude` tool: the reply records and their two schemas,
// the prompts, and the one model call both make.
#pragma once

#include "CorvickCore/Agent/Harness.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Event.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/LoopTimes.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/RequestType.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Process/Runner.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Waits/WaitAnswer.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

// A request type as the model writes it: the bare word. An unknown word reads as "other" rather
// than failing the reply; a value that is not text fails.
struct ModelRequestType
{
    RequestType value = RequestType::other;

    [[nodiscard]] QJsonValue toJson() const;
    [[nodiscard]] static ModelRequestType fromJson(const QJsonValue &value);

    friend bool operator==(const ModelRequestType &, const ModelRequestType &) = default;
};

// How the tool is found and run, and what "now", the owner and the zone are. The defaults are
// the real ones; tests shorten the time-outs and fix the clock, zone and name.
struct TriageSetup
{
    const Clock *clock = &Clock::system();
    // Absent: the system's zone, read when a prompt is built.
    std::optional<QTimeZone> zone;
    // The owner's first name, asked afresh for every prompt.
    std::function<QString()> ownerFirst;
    // The user's home folder, where tool install folders are looked for.
    QString userHome = Runner::homeFolder();
    Runner runner;
    double timeout = 180;
};

// What a triage call reads besides the threads: the settings, the data folder, and the records
// of the store its prompts show. The check cycle gathers it on the main thread and hands it whole
// to a run on the background pool.
struct TriageInput
{
    Config config;
    QString home;
    QList<Step> waits;
    QMap<QString, QString> attachments;
    QMap<QString, QList<LedgerMessage>> ledgers;
    QMap<QString, QList<LoopGuidance>> guidance;
    QMap<QString, ContextFrame> frames;
    QList<Loop> openLoops;
    ProjectIndex projects;
};

class Triage : public TriageInput
{
public:
    // One job the model proposes for a conversation. Field names are the JSON member names.
    struct Result
    {
        std::optional<TriageWhen> when;
        std::optional<WaitAnswer> wait_answer;
        std::optional<ModelRequestType> request_type;
        std::optional<QString> loop_id;
        QString title;
        QString why;
        std::optional<QString> project_id;
        std::optional<QString> place_id;
        QString action;
        QString done_condition;
        QString urgency; // any text; the schema, not the reader, limits the words
        LoopState state = LoopState::needsYou;
        QString draft_reply;
        QString agent_task;

        // Throws Json::JsonError when a required member is missing, null or of the wrong type.
        [[nodiscard]] static Result fromJson(const QJsonObject &object);
        [[nodiscard]] QJsonObject toJson() const;
    };

    // The answer for one collected thread: zero or more jobs.
    struct ThreadResult
    {
        QString id;
        QList<Result> loops;

        [[nodiscard]] static ThreadResult fromJson(const QJsonObject &object);
        [[nodiscard]] QJsonObject toJson() const;
    };

    // The whole answer of a triage call.
    struct ThreadsReply
    {
        QList<ThreadResult> threads;

        [[nodiscard]] static ThreadsReply fromJson(const QJsonObject &object);
        [[nodiscard]] QJsonObject toJson() const;
    };

    // Whether one calendar event is worth an alert before it starts.
    struct EventResult
    {
        QString id;
        bool important = false;
        QString why;
        QString prep;

        [[nodiscard]] static EventResult fromJson(const QJsonObject &object);
        [[nodiscard]] QJsonObject toJson() const;
    };

    // The whole answer of a judging call.
    struct EventsReply
    {
        QList<EventResult> events;

        [[nodiscard]] static EventsReply fromJson(const QJsonObject &object);
        [[nodiscard]] QJsonObject toJson() const;
    };

    // The schema texts, passed unchanged on the command line.
    [[nodiscard]] static const QString &schema();
    [[nodiscard]] static const QString &eventSchema();

    // Reads the bytes of a structured answer; throws Json::JsonError with the reader's sentence.
    [[nodiscard]] static ThreadsReply readThreads(const QByteArray &bytes);
    [[nodiscard]] static EventsReply readEvents(const QByteArray &bytes);

    using Setup = TriageSetup;

    // The model call, in place of the tool: system text, user text, schema text in; the answer out.
    using Call = std::function<QJsonObject(const QString &system, const QString &user, const QString &schema)>;

    Triage(Config config, QString home);
    Triage(Config config, QString home, Setup setup);
    explicit Triage(TriageInput input, Setup setup = Setup());

    Call call;
    Setup setup;

    // The system prompt of a triage call. Guidance is listed for the jobs the batch's user prompt
    // shows, so its length follows the batch, not the number of stored jobs.
    [[nodiscard]] QString systemPrompt(const QList<ThreadCtx> &batch) const;
    // The user prompt of one batch of at most eight threads.
    [[nodiscard]] QString userPrompt(const QList<ThreadCtx> &batch) const;
    // The two prompts of calendar judging.
    [[nodiscard]] QString judgeSystemPrompt() const;
    [[nodiscard]] QString judgeUserPrompt(const QList<Event> &events) const;

    // Triages the threads, eight to a call; the results by thread identifier. Blocks; never on the
    // main thread. Throws the failure of the first batch that fails.
    [[nodiscard]] QMap<QString, QList<Result>> run(const QList<ThreadCtx> &threads) const;
    // Judges the events in one call; the results by event identifier, the first of two winning.
    [[nodiscard]] QMap<QString, EventResult> judge(const QList<Event> &events) const;

    // One sealed call of the tool with the two prompts and a schema, for the harness that
    // `harness` gives: the tool reads what the prompts hold and nothing else; the system prompt
    // (the owner, the projects, the owner's guidance) goes in a private file of `home`.
    [[nodiscard]] static Harness::Request request(const Config &config, const QString &home, const QString &system,
                                                  const QString &user, const QString &schema,
                                                  const Setup &setup = Setup());
    // The harness those calls run through: the tool found as `claudePath` finds it.
    [[nodiscard]] static Harness harness(const Setup &setup = Setup());
    // Where the `claude` tool is: the configured path, else the usual install folders. No shell.
    [[nodiscard]] static std::optional<QString> claudePath(const Config &config,
                                                           const QString &userHome = Runner::homeFolder());

private:
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] QTimeZone zone() const;
    [[nodiscard]] QString first() const;
    [[nodiscard]] QString aboutText() const;
    [[nodiscard]] QString rulesText() const;
    // For each thread of the batch, the jobs of `openLoops` it belongs to: not done, and listing the
    // thread or attached to it.
    [[nodiscard]] QList<QList<const Loop *>> batchLoops(const QList<ThreadCtx> &batch) const;
    [[nodiscard]] QString threadSections(const ThreadCtx &thread, const QList<const Loop *> &loops,
                                         const QList<const Step *> &threadWaits, const QString &first,
                                         const QTimeZone &zone) const;
};

} // namespace Corvick
