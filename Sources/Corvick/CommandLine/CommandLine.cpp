// The program's own reading of its arguments. QCommandLineParser is not used on purpose: it
// accepts "--x=v" and any order, and its process() prints to standard error and exits by itself.
#include "Corvick/CommandLine/CommandLine.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace Corvick {

namespace {

struct FlagEntry
{
    CommandMode mode;
    const char *flag;
};

// The fixed order of the flags: the first one present decides.
constexpr FlagEntry flagOrder[] = {
    {CommandMode::Scan, "--scan"},          {CommandMode::IndexVault, "--index-vault"},
    {CommandMode::DemoSeed, "--demo-seed"}, {CommandMode::Perf, "--perf"},
    {CommandMode::Retriage, "--retriage"},  {CommandMode::Once, "--once"},
    {CommandMode::Task, "--task"},          {CommandMode::Do, "--do"},
};

bool isRunnerName(const QString &name)
{
    return name == u"claude" || name == u"codex";
}

// A whole decimal integer: an optional sign, then ASCII digits only, within a signed 64-bit
// integer. QString::toInt would skip surrounding white space and std::from_chars rejects '+',
// so the characters are checked here first.
std::optional<qint64> wholeInteger(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    qsizetype start = 0;
    bool negative = false;
    if (!bytes.isEmpty() && (bytes.front() == '+' || bytes.front() == '-')) {
        negative = bytes.front() == '-';
        start = 1;
    }
    if (start == bytes.size())
        return std::nullopt;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return std::nullopt;
    }
    // Parsing the sign with the digits keeps the most negative value in range.
    QByteArray digits = bytes.mid(start);
    if (negative)
        digits.prepend('-');
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    if (error != std::errc() || end != digits.constData() + digits.size())
        return std::nullopt;
    return value;
}

std::variant<CommandRequest, UsageError> parseScan(CommandRequest request)
{
    const qsizetype at = request.arguments.indexOf(QStringLiteral("--days"));
    if (at < 0)
        return request;
    if (at + 1 >= request.arguments.size())
        return UsageError{QString::fromLatin1(Usage::scan)};
    const auto days = wholeInteger(request.arguments.at(at + 1));
    if (!days || *days < 1 || *days > 90)
        return UsageError{QString::fromLatin1(Usage::scan)};
    request.days = int(*days);
    return request;
}

std::variant<CommandRequest, UsageError> parseTask(CommandRequest request)
{
    const QStringList &arguments = request.arguments;
    request.taskIndex = arguments.indexOf(QStringLiteral("--task"));
    // "--task --runner codex text" has no text where it belongs: a job titled "--runner" is no task.
    if (request.taskIndex + 1 >= arguments.size() || arguments.at(request.taskIndex + 1) == u"--runner")
        return UsageError{QString::fromLatin1(Usage::task)};
    request.runner = QStringLiteral("claude");
    const qsizetype runnerAt = arguments.indexOf(QStringLiteral("--runner"));
    if (runnerAt >= 0) {
        if (runnerAt + 1 >= arguments.size())
            return UsageError{QString::fromLatin1(Usage::runner)};
        request.runner = arguments.at(runnerAt + 1);
    }
    if (!isRunnerName(request.runner))
        return UsageError{QString::fromLatin1(Usage::runner)};
    return request;
}

std::variant<CommandRequest, UsageError> parseDo(CommandRequest request)
{
    const QStringList &arguments = request.arguments;
    const qsizetype at = arguments.indexOf(QStringLiteral("--do"));
    // Too few arguments after --do is not an error: the window starts, without a message.
    if (at + 2 >= arguments.size()) {
        request.mode = CommandMode::Window;
        return request;
    }
    request.runner = arguments.at(at + 1);
    request.jobID = arguments.at(at + 2);
    if (!isRunnerName(request.runner))
        return UsageError{QString::fromLatin1(Usage::runner)};
    return request;
}

bool asksForHelp(const QStringList &arguments)
{
    const qsizetype task = arguments.indexOf(QStringLiteral("--task"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if ((arguments.at(i) == u"--help" || arguments.at(i) == u"-h") && (task < 0 || i != task + 1))
            return true;
    }
    return false;
}

} // namespace

QString helpText()
{
    const std::pair<const char *, const char *> modes[] = {
        {"--once", "one check of every source, then the open jobs"},
        {"--task <text> [--runner claude|codex]", "a new job from the text, with the agent run on it at once"},
        {"--do claude|codex <job id>", "the agent run on one job"},
        {"--scan [--days 1...90]", "the history scan of past conversations (90 days unless told)"},
        {"--index-vault", "the notes vault indexed again"},
        {"--demo-seed [invoice]", "a demo data folder filled with made-up data"},
        {"--retriage [mail]", "the next check reads the recent past again and triages it afresh"},
        {"--perf", "timings of the store (PERF_N runs, 20 unless set)"},
        {"--help, -h", "this list"},
    };
    qsizetype width = 0;
    for (const auto &[flags, what] : modes)
        width = std::max(width, qsizetype(std::strlen(flags)));
    QString text = QStringLiteral("Usage: corvick [mode]\nWithout a mode the window opens. The data folder is "
                                  "CORVICK_HOME, or ~/.corvick.");
    for (const auto &[flags, what] : modes)
        text += QStringLiteral("\n  ") + QString::fromLatin1(flags).leftJustified(width + 2) + QLatin1String(what);
    return text;
}

std::variant<CommandRequest, UsageError> parseCommandLine(const QStringList &arguments)
{
    CommandRequest request;
    request.arguments = arguments;
    if (asksForHelp(arguments)) {
        request.mode = CommandMode::Help;
        return request;
    }
    for (const FlagEntry &entry : flagOrder) {
        if (!arguments.contains(QLatin1String(entry.flag)))
            continue;
        request.mode = entry.mode;
        switch (entry.mode) {
        case CommandMode::Scan:
            return parseScan(std::move(request));
        case CommandMode::Task:
            return parseTask(std::move(request));
        case CommandMode::Do:
            return parseDo(std::move(request));
        default:
            return request;
        }
    }
    return request;
}

} // namespace Corvick
