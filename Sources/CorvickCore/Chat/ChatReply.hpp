// The model's chat answer: read strictly, then every proposal tested against the owner's request
// and the store before the owner sees it.
#pragma once

#include "CorvickCore/Domain/Chat.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace Corvick {

class Store;

namespace ChatReply {

// The twelve proposal kinds and the field keys a proposal may carry.
[[nodiscard]] const QStringList &types();
[[nodiscard]] const QStringList &fieldKeys();
// Kinds that act on an existing job named by `target`.
[[nodiscard]] bool needsJob(const QString &type);

struct Answer
{
    QString reply;
    QList<ChatAction> actions;
};

// Throws CorvickError when the answer has no text "reply" (or the bytes are no JSON object). A
// proposal that is not an object of the expected shape does not fail the answer: it comes back
// "dropped".
[[nodiscard]] Answer read(const QJsonObject &object);
[[nodiscard]] Answer read(const QByteArray &bytes);

// Keeps a pending proposal only when its kind and field keys are known, its target exists where
// the kind needs one, and its quote (not blank) occurs in the owner's turn; any other becomes
// "dropped" with a note saying why. Stamps every proposal with the owner's turn.
void validate(QList<ChatAction> &actions, const Store &store, const ChatTurn &ownerTurn);

} // namespace ChatReply
} // namespace Corvick
