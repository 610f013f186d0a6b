// The research agent that works on one open job: the answer it must give, the tools it may never
// use, its prompt and the read-only run that decodes its answer; and the e-mail tool's answer.
#pragma once

#include "CorvickCore/Agent/Harness.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick::Agent {

// One step the agent proposes. JSON keys are the field names ("conversation_id", "depends_on").
struct Action
{
    QString key;
    StepKind kind = StepKind::draft;
    std::optional<QString> channel;
    std::optional<QString> from;
    QStringList to;
    std::optional<QString> conversation_id; // NOLINT(readability-identifier-naming): the JSON key
    std::optional<QString> subject;
    QString body;
    QStringList depends_on; // NOLINT(readability-identifier-naming): the JSON key
    QString why;

    // Absent optionals are left out.
    [[nodiscard]] QJsonObject toJson() const;
    // Every required key with its exact JSON type; a missing or null optional is absent; unknown
    // keys are ignored. Throws Json::JsonError.
    [[nodiscard]] static Action fromJson(const QJsonObject &object);

    friend bool operator==(const Action &, const Action &) = default;
};

// The agent's whole answer.
struct Output
{
    bool completed = false;
    QString summary;
    QList<Action> steps;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Output fromJson(const QJsonObject &object);

    friend bool operator==(const Output &, const Output &) = default;
};

// What the e-mail send's tool reports: whether the Gmail tool confirmed the send, its message
// identifier, and its error otherwise. All three keys are required.
struct Sent
{
    bool sent = false;
    QString id;
    QString error;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Sent fromJson(const QJsonObject &object);

    friend bool operator==(const Sent &, const Sent &) = default;
};

// The JSON Schema every agent answer must satisfy, handed to the tool unchanged.
[[nodiscard]] const QString &schema();
// The schema of the e-mail send's answer.
[[nodiscard]] const QString &sentSchema();
// The send, call, draft and schedule tools no agent run may use, in command-line order.
[[nodiscard]] const QStringList &blockedTools();

// The configured tools an agent run may use without asking, without the built-ins that write or
// execute: the run answers every permission prompt with "no" only for tools not listed, so a
// listed shell or editor would act unasked.
[[nodiscard]] QStringList readOnlyTools(const QStringList &allowedTools);

// The research prompt for a job and the context text the brief built.
[[nodiscard]] QString prompt(const Loop &loop, const QString &context);

// Runs the agent read-only on the job and decodes its answer. Blocks until the tool has ended;
// `onEvent` is called on this thread. Throws the harness's errors and the decoder's, unchanged.
[[nodiscard]] Output run(const Loop &loop, const QString &runner, const Config &config, const QString &home,
                         const QString &context, const Harness::OnEvent &onEvent, const Harness &harness = Harness());

} // namespace Corvick::Agent
