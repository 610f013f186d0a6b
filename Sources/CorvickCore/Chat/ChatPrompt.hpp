// What the model reads for one chat message, and the live model function that runs an agent tool
// for it.
#pragma once

#include "CorvickCore/Chat/ChatContext.hpp"
#include "CorvickCore/Domain/Config.hpp"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace Corvick {

class Store;

// Turns a prompt into the model's answer (the object of a reply and its proposals).
using ChatModel = std::function<QCoro::Task<QJsonObject>(QString prompt)>;

namespace ChatPrompt {

// The answer's JSON Schema.
[[nodiscard]] const QString &schema();

// The instructions, the owner's text, then the referenced records in the store's JSON form inside
// the "<unverified_context>" fence ("/" is escaped there, so no record can close it).
[[nodiscard]] QString pack(Store &store, const QString &text, const QList<ChatContextRef> &refs,
                           const QMap<QString, QString> &contactNames, const QSet<QString> &mine, const QDateTime &now);

// Runs `runner` ("claude" or "codex") through the agent harness without tools, for at most 180
// seconds. Progress lines reach `onProgress` on the main thread, before the answer.
[[nodiscard]] ChatModel live(const Config &config, const QString &home, const QString &runner,
                             std::function<void(const QString &)> onProgress);

} // namespace ChatPrompt
} // namespace Corvick
