// The codex branch of the harness: the locked-down exec command line, the per-run schema and
// output files, the tool-server listing and the JSON event lines.
#include "CorvickCore/Agent/Harness.hpp"

#include "Foundation/BoundedFile.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>

namespace Corvick {

using namespace HarnessDetail;

void HarnessDetail::codexLine(const QString &rawLine, const Harness::OnEvent &onEvent,
                              std::optional<QString> &lastError)
{
    const std::optional<QJsonObject> line = objectLine(rawLine);
    if (!line)
        return;
    const std::optional<QString> type = text(*line, QStringLiteral("type"));
    if (!type)
        return;
    const QJsonObject item = line->value(QStringLiteral("item")).toObject();
    const QString itemType = text(item, QStringLiteral("type")).value_or(QString());

    if (*type == QLatin1String("item.started")) {
        if (itemType == QLatin1String("command_execution"))
            emitEvent(onEvent, QStringLiteral("tool"),
                      QStringLiteral("$ ") +
                          Text::graphemePrefix(text(item, QStringLiteral("command")).value_or(QString()), 160));
        else if (itemType == QLatin1String("mcp_tool_call"))
            emitEvent(onEvent, QStringLiteral("tool"),
                      text(item, QStringLiteral("server")).value_or(QStringLiteral("mcp")) + u'.' +
                          text(item, QStringLiteral("tool")).value_or(QStringLiteral("tool")));
        else if (itemType == QLatin1String("web_search"))
            emitEvent(onEvent, QStringLiteral("tool"),
                      QStringLiteral("web search ") + text(item, QStringLiteral("query")).value_or(QString()));
    } else if (*type == QLatin1String("item.completed")) {
        const std::optional<QString> said = text(item, QStringLiteral("text"));
        if (itemType == QLatin1String("agent_message") && said && !said->isEmpty())
            emitEvent(onEvent, QStringLiteral("text"), *said);
    } else if (*type == QLatin1String("turn.completed")) {
        const QJsonObject usage = line->value(QStringLiteral("usage")).toObject();
        emitEvent(onEvent, QStringLiteral("result"),
                  QStringLiteral("Finished, %1 in / %2 out tokens")
                      .arg(integerOrZero(usage, QStringLiteral("input_tokens")))
                      .arg(integerOrZero(usage, QStringLiteral("output_tokens"))));
    } else if (*type == QLatin1String("turn.failed") || *type == QLatin1String("error")) {
        const QString message =
            text(line->value(QStringLiteral("error")).toObject(), QStringLiteral("message"))
                .value_or(text(*line, QStringLiteral("message")).value_or(QStringLiteral("failed")));
        lastError = message;
        emitEvent(onEvent, QStringLiteral("error"), message);
    }
}

const QStringList &Harness::codexLockdown()
{
    static const QStringList lockdown = [] {
        QStringList args;
        for (const char *feature : {"apps", "plugins", "remote_plugin", "browser_use", "browser_use_external",
                                    "in_app_browser", "computer_use", "multi_agent", "image_generation"})
            args << QStringLiteral("-c") << QStringLiteral("features.%1=false").arg(QLatin1String(feature));
        return args;
    }();
    return lockdown;
}

QStringList Harness::codexServers(const std::optional<QString> &executable) const
{
    const Runner::Output listed = m_setup.runner.run(executable, codexLockdown() + QStringList{"mcp", "list", "--json"},
                                                     {}, QDir::tempPath(), 30);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listed.standardOutput, &error);
    const QJsonArray servers = document.array();
    const bool allObjects =
        std::all_of(servers.begin(), servers.end(), [](const QJsonValue &v) { return v.isObject(); });
    if (listed.status != 0 || error.error != QJsonParseError::NoError || !document.isArray() || !allObjects)
        throw CorvickError(QStringLiteral("Couldn't read Codex's MCP servers, so the run didn't start: ") +
                           tail(listed.errorOutput, 200));

    // Each name becomes part of a configuration key on the exec command line; one that cannot be
    // written there safely stops the run rather than leave that server enabled.
    static const QRegularExpression safeName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QStringList names;
    for (const QJsonValue &server : servers) {
        const std::optional<QString> name = text(server.toObject(), QStringLiteral("name"));
        if (!name)
            continue;
        if (!safeName.match(*name).hasMatch())
            throw CorvickError(
                QStringLiteral("A Codex MCP server name can't be disabled safely, so the run didn't start."));
        names.append(*name);
    }
    return names;
}

std::optional<QByteArray> Harness::unfence(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument whole = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && (whole.isObject() || whole.isArray()))
        return bytes;
    const QString message = QString::fromUtf8(bytes);
    const qsizetype first = message.indexOf(u'{');
    const qsizetype last = message.lastIndexOf(u'}');
    if (first < 0 || last < first)
        return std::nullopt;
    const QByteArray inner = message.mid(first, last - first + 1).toUtf8();
    QJsonDocument::fromJson(inner, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return inner;
}

QJsonObject Harness::codex(const Request &request, const Config &config, const OnEvent &onEvent) const
{
    const QDir folder(request.cwd);
    const QString schemaPath = folder.filePath(QStringLiteral("schema-%1.json").arg(Text::newIdentifier()));
    const QString outputPath = folder.filePath(QStringLiteral("codex-%1.json").arg(Text::newIdentifier()));
    RunFiles files;
    files.create(schemaPath, request.schema.toUtf8());
    // Made here, private, so the final message lands in a file only the owner can read.
    files.create(outputPath, {});

    const std::optional<QString> executable =
        AgentBinaries::forRun(QStringLiteral("codex"), config.codexPath, m_setup.home, m_setup.shell);

    QStringList args = {QStringLiteral("exec"),
                        QStringLiteral("--json"),
                        QStringLiteral("--skip-git-repo-check"),
                        QStringLiteral("-s"),
                        QStringLiteral("read-only"),
                        QStringLiteral("-C"),
                        request.readDirs.isEmpty() ? request.cwd : request.readDirs.first()};
    args += codexLockdown();
    for (const QString &server : codexServers(executable))
        args << QStringLiteral("-c") << QStringLiteral("mcp_servers.%1.enabled=false").arg(server);
    args << QStringLiteral("--output-schema") << schemaPath << QStringLiteral("-o") << outputPath;
    if (request.model)
        args << QStringLiteral("-m") << *request.model;
    // "-": the task, with every name and message in it, goes on standard input, out of the process list.
    args << QStringLiteral("-");

    emitEvent(onEvent, QStringLiteral("start"), QStringLiteral("Codex started"));
    std::optional<QString> lastError;
    const Runner::StreamOutput ended = m_setup.runner.stream(
        executable, args, request.prompt, request.cwd, request.timeout,
        [&](const QString &line) { codexLine(line, onEvent, lastError); }, request.onStart);

    std::optional<QByteArray> document;
    try {
        // The answer file is the tool's to write: held to the bound a run's output has.
        document = unfence(Foundation::BoundedFile::read(outputPath, m_setup.runner.limits().output));
    } catch (const Foundation::BoundedFile::TooLarge &) {
        m_setup.runner.noAnswer(QStringLiteral("codex"), ended.status, false, true, request.timeout, {});
    } catch (const Error &) {
        // No answer file: what the tool said tells why.
    }
    // An array is a document but no answer any schema asks for: refused as every reader refuses it.
    if (document)
        return Json::parseObject(*document);
    m_setup.runner.noAnswer(QStringLiteral("codex"), ended.status, ended.timedOut, ended.outputCut, request.timeout,
                            lastError.value_or(tail(ended.errorOutput, 300)));
}

} // namespace Corvick
