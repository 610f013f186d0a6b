// A saved chat with its turns and proposal cards, as the store keeps it. The chat engine gives
// the words of `role`, `type` and `status` their meaning.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace Corvick {

struct ChatAction
{
    QString id = newId();
    QString type;
    QString target;
    QString requestTurnID;
    QString requestQuote;
    QString summary;
    QMap<QString, QString> fields;
    QString status = QStringLiteral("pending");
    std::optional<QString> note;
    std::optional<Loop> undoLoop;
    std::optional<QList<Step>> undoSteps;
    std::optional<QString> appliedVersion;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ChatAction fromJson(const QJsonObject &object);

private:
    static QString newId();
};

struct ChatTurn
{
    QString id = newId();
    QString role; // "user", "assistant" or "note"
    QString text;
    QDateTime at = now();
    std::optional<QString> contextLine;
    QList<ChatAction> actions;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ChatTurn fromJson(const QJsonObject &object);

private:
    static QString newId();
    static QDateTime now();
};

struct Chat
{
    QString id = newId();
    QString title = QStringLiteral("New chat");
    QDateTime createdAt = now();
    QDateTime updatedAt = createdAt;
    QList<ChatTurn> turns;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Chat fromJson(const QJsonObject &object);

private:
    static QString newId();
    static QDateTime now();
};

} // namespace Corvick
