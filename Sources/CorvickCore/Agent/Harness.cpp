// The harness's dispatch and the helpers both tools' branches share.
#include "CorvickCore/Agent/Harness.hpp"

#include "CorvickCore/Support/Foundation.hpp"
#include "Foundation/PrivateFiles.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cstring>

namespace Corvick {

namespace HarnessDetail {

void emitEvent(const Harness::OnEvent &onEvent, const QString &kind, const QString &text)
{
    if (onEvent)
        onEvent(RunEvent{QDateTime::currentDateTimeUtc(), kind, Text::graphemePrefix(text, 2000)});
}

QString tail(const QByteArray &errorOutput, qsizetype bytes)
{
    // The tool's own line break (and any blank around its words) is not part of the sentence, and
    // its control characters are shown, not obeyed, wherever the sentence is printed.
    return Text::visibleControls(QString::fromUtf8(errorOutput.right(bytes)).trimmed());
}

std::optional<QJsonObject> objectLine(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

qint64 integerOrZero(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return Json::isInteger(value) ? value.toInteger() : 0;
}

} // namespace HarnessDetail

QJsonObject Harness::run(const Request &request, const Config &config, const OnEvent &onEvent) const
{
    if (request.runner == QLatin1String("codex")) {
        // A folder that still does not exist surfaces as the runner's launch error.
        // Folders of the data folder are the owner's alone, whatever the umask.
        (void)Foundation::PrivateFiles::makeFolder(request.cwd);
        return codex(request, config, onEvent);
    }
    if (request.mode != Mode::run)
        return reply(request, config);
    (void)Foundation::PrivateFiles::makeFolder(request.cwd);
    return claude(request, config, onEvent);
}

Harness::OnEvent Harness::onMainThread(QPointer<QObject> context, OnEvent onEvent)
{
    return [context, onEvent = std::move(onEvent)](const RunEvent &event) {
        // Posted through the application object, which outlives every run; `context` is only
        // looked at on the main thread, where it lives and may be deleted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context, onEvent, event] {
                if (context)
                    onEvent(event);
            },
            Qt::QueuedConnection);
    };
}

} // namespace Corvick
