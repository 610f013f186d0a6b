// Triage's reading of a party's reply to a watched question.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace Corvick {

struct WaitAnswer
{
    enum class Kind { yes, no, question, unclear };

    Kind kind = Kind::unclear;
    // For a yes or a no: the body and a new title of the one step that waited for the answer.
    std::optional<QString> dependent_body;
    std::optional<QString> dependent_title;
    // For a question back: the owner's reply to draft.
    std::optional<QString> reply_body;

    [[nodiscard]] QJsonObject toJson() const;
    // "kind" must be one of the four words; the texts may be missing or null. Throws Json::JsonError.
    [[nodiscard]] static WaitAnswer fromJson(const QJsonObject &object);

    friend bool operator==(const WaitAnswer &, const WaitAnswer &) = default;
};

[[nodiscard]] QString toWord(WaitAnswer::Kind kind);
[[nodiscard]] std::optional<WaitAnswer::Kind> waitAnswerKindFromWord(QStringView word);

} // namespace Corvick
