// The osascript child process behind the AppleScript senders.
#include "Corvick/Platform/ScriptRunner.hpp"
#include "CorvickCore/Platform/PlatformLog.hpp"

#include "CorvickCore/Process/Runner.hpp"

#include <QDir>
#include <QStandardPaths>

namespace Corvick {

namespace {

std::optional<QString> findOsascript()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("osascript"));
    return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}

} // namespace

bool OsaScriptRunner::available() const
{
    return findOsascript().has_value();
}

ScriptResult OsaScriptRunner::run(const QString &source) const
{
    const auto executable = findOsascript();
    if (!executable)
        return {ScriptResult::Kind::notRun, std::nullopt, {}, {}};
    std::shared_ptr<ChildProcess> child;
    Runner::Output output;
    try {
        // A child that exits before reading its script is no error: the runner drops the rest of
        // the input (EPIPE) and SIGPIPE is ignored process-wide.
        output = Runner().run(executable, {QStringLiteral("-")}, source, QDir::homePath(), m_timeLimit,
                              [&child](const std::shared_ptr<ChildProcess> &started) { child = started; });
    } catch (const LaunchError &error) {
        qCWarning(platformLog) << "osascript could not start:" << error.message();
        return {ScriptResult::Kind::notRun, std::nullopt, {}, {}};
    }
    if (output.status < 0 || (child && child->endedBySignal()))
        return {ScriptResult::Kind::interrupted, std::nullopt, {}, {}};
    if (output.status == 0) {
        QString result = QString::fromUtf8(output.standardOutput);
        if (result.endsWith(u'\n'))
            result.chop(1);
        return {ScriptResult::Kind::completed, std::nullopt, result, {}};
    }
    const QString errorOutput = QString::fromUtf8(output.errorOutput);
    return {ScriptResult::Kind::failed, executionErrorMessage(errorOutput), {}, errorOutput.trimmed()};
}

std::optional<QString> OsaScriptRunner::executionErrorMessage(const QString &errorOutput)
{
    static const QString marker = QStringLiteral("execution error: ");
    const qsizetype at = errorOutput.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + marker.size();
    const qsizetype number = errorOutput.lastIndexOf(QStringLiteral(" ("));
    if (number < from)
        return std::nullopt;
    return errorOutput.mid(from, number - from);
}

} // namespace Corvick
