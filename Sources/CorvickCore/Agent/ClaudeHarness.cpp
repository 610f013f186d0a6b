// The claude branch of the harness: its command line, its stream-json events and its result line.
#include "CorvickCore/Agent/Harness.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace Corvick {

using namespace HarnessDetail;

namespace {

// A short hint of what a tool call touches: the first telling member of its input.
QString brief(const QJsonValue &input)
{
    if (!input.isObject())
        return {};
    const QJsonObject object = input.toObject();
    for (const char *key : {"pattern", "query", "file_path", "path", "url", "command", "q", "search"}) {
        const std::optional<QString> value = text(object, QLatin1String(key));
        if (value && !value->isEmpty())
            return u' ' + Text::graphemePrefix(*value, 120);
    }
    return {};
}

// The content blocks of an assistant line; a list holding anything but objects counts as none.
QJsonArray contentBlocks(const QJsonObject &line)
{
    const QJsonArray content =
        line.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toArray();
    for (const QJsonValue &block : content) {
        if (!block.isObject())
            return {};
    }
    return content;
}

} // namespace

void HarnessDetail::claudeLine(const QString &rawLine, const Harness::OnEvent &onEvent,
                               std::optional<QJsonObject> &result)
{
    const std::optional<QJsonObject> line = objectLine(rawLine);
    if (!line)
        return;
    const QString type = text(*line, QStringLiteral("type")).value_or(QString());
    if (type == QLatin1String("system")) {
        if (text(*line, QStringLiteral("subtype")) == QLatin1String("init"))
            emitEvent(onEvent, QStringLiteral("start"),
                      QStringLiteral("Claude Code started (") +
                          text(*line, QStringLiteral("model")).value_or(QStringLiteral("default model")) + u')');
    } else if (type == QLatin1String("assistant")) {
        for (const QJsonValue &value : contentBlocks(*line)) {
            const QJsonObject block = value.toObject();
            const QString blockType = text(block, QStringLiteral("type")).value_or(QString());
            if (blockType == QLatin1String("tool_use")) {
                const std::optional<QString> name = text(block, QStringLiteral("name"));
                // The tool's own channel for the schema answer, not a step worth showing.
                if (name && *name != QLatin1String("StructuredOutput"))
                    emitEvent(onEvent, QStringLiteral("tool"), *name + brief(block.value(QStringLiteral("input"))));
            } else if (blockType == QLatin1String("text")) {
                const std::optional<QString> said = text(block, QStringLiteral("text"));
                if (said && !said->isEmpty())
                    emitEvent(onEvent, QStringLiteral("text"), *said);
            }
        }
    } else if (type == QLatin1String("result")) {
        result = *line;
        const bool failed = line->value(QStringLiteral("is_error")) == QJsonValue(true);
        const QJsonValue cost = line->value(QStringLiteral("total_cost_usd"));
        const QString costPart =
            cost.isDouble() ? QString::asprintf(", ~$%.3f API-equivalent", cost.toDouble()) : QString();
        emitEvent(onEvent, failed ? QStringLiteral("error") : QStringLiteral("result"),
                  QStringLiteral("Finished in %1 turns").arg(integerOrZero(*line, QStringLiteral("num_turns"))) +
                      costPart);
    }
}

QJsonObject Harness::claude(const Request &request, const Config &config, const OnEvent &onEvent) const
{
    QStringList allowed;
    for (const QString &tool : request.allowedTools) {
        if (!request.blockedTools.contains(tool))
            allowed.append(tool);
    }
    QStringList args = {QStringLiteral("-p"),
                        QStringLiteral("--output-format"),
                        QStringLiteral("stream-json"),
                        QStringLiteral("--verbose"),
                        QStringLiteral("--json-schema"),
                        request.schema,
                        QStringLiteral("--permission-mode"),
                        QStringLiteral("dontAsk"),
                        QStringLiteral("--no-session-persistence"),
                        QStringLiteral("--allowedTools"),
                        allowed.join(u','),
                        QStringLiteral("--disallowedTools"),
                        request.blockedTools.join(u',')};
    if (request.noTools)
        args << QStringLiteral("--tools") << QString() << QStringLiteral("--strict-mcp-config")
             << QStringLiteral("--mcp-config") << QStringLiteral("{\"mcpServers\":{}}");
    for (const QString &folder : request.readDirs)
        args << QStringLiteral("--add-dir") << folder;
    if (request.model)
        args << QStringLiteral("--model") << *request.model;

    const std::optional<QString> executable =
        AgentBinaries::forRun(QStringLiteral("claude"), config.claudePath, m_setup.home, m_setup.shell);

    std::optional<QJsonObject> result;
    const Runner::StreamOutput ended = m_setup.runner.stream(
        executable, args, request.prompt, request.cwd, request.timeout,
        [&](const QString &line) { claudeLine(line, onEvent, result); }, request.onStart);

    if (ended.outputCut && result)
        emitEvent(onEvent, QStringLiteral("text"),
                  QStringLiteral("A line of claude's output longer than %1 MiB was left out.")
                      .arg(m_setup.runner.limits().output / (1024 * 1024)));
    // The answer decides, never the exit status alone.
    if (!result)
        m_setup.runner.noAnswer(QStringLiteral("claude"), ended.status, ended.timedOut, ended.outputCut,
                                request.timeout, tail(ended.errorOutput, 300));
    return structuredOutput(*result);
}

QJsonObject HarnessDetail::structuredOutput(const QJsonObject &reply)
{
    if (reply.value(QStringLiteral("is_error")) != QJsonValue(true)) {
        // Every caller's schema asks for an object; anything else is no usable answer.
        const QJsonValue output = reply.value(QStringLiteral("structured_output"));
        if (output.isObject())
            return output.toObject();
    }
    const std::optional<QString> said = text(reply, QStringLiteral("result"));
    throw CorvickError(QStringLiteral("claude: ") + (said ? Text::visibleControls(Text::graphemePrefix(*said, 300))
                                                          : QStringLiteral("no structured output")));
}

QJsonObject Harness::reply(const Request &request, const Config &config) const
{
    RunFiles files;
    const QStringList output = {QStringLiteral("--output-format"), QStringLiteral("json"),
                                QStringLiteral("--json-schema"), request.schema};
    QStringList args = {QStringLiteral("-p")};
    // A request without a model leaves the choice to claude.
    QStringList model;
    if (request.model)
        model << QStringLiteral("--model") << *request.model;
    if (request.mode == Mode::sealed) {
        args << QStringLiteral("--tools") << QString() << QStringLiteral("--strict-mcp-config")
             << QStringLiteral("--setting-sources") << QString() << QStringLiteral("--no-session-persistence") << model;
        // A system prompt names the owner, the projects and the owner's guidance: never on the
        // command line, where any local user could read it.
        if (request.systemPrompt) {
            const QString path = QDir(request.cwd).filePath(QStringLiteral("system-%1.txt").arg(Text::newIdentifier()));
            files.create(path, request.systemPrompt->toUtf8());
            args << QStringLiteral("--system-prompt-file") << path;
        }
        args << output;
    } else {
        args << output << QStringLiteral("--permission-mode") << QStringLiteral("dontAsk")
             << QStringLiteral("--no-session-persistence") << model << QStringLiteral("--allowedTools")
             << request.allowedTools.join(u',');
    }
    const std::optional<QString> executable =
        AgentBinaries::forRun(QStringLiteral("claude"), config.claudePath, m_setup.home, m_setup.shell);
    const Runner::Output ended =
        m_setup.runner.run(executable, args, request.prompt, request.cwd, request.timeout, request.onStart);
    // One JSON document; when there is none, what claude printed (or, printing nothing, its error
    // output) says why.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(ended.standardOutput, &parseError);
    if (ended.outputCut || parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QByteArray &said = ended.standardOutput.isEmpty() ? ended.errorOutput : ended.standardOutput;
        m_setup.runner.noAnswer(QStringLiteral("claude"), ended.status, ended.timedOut, ended.outputCut,
                                request.timeout, QString::fromUtf8(said.left(300)).trimmed());
    }
    return structuredOutput(document.object());
}

} // namespace Corvick
