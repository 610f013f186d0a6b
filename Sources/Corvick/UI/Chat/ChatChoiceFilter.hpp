// The "@" candidates of the chat field, folded once when the "@" is typed so that each keystroke
// only scans them; a label that stays in order keeps its folded text from the last "@".
#pragma once

#include "CorvickCore/Chat/ChatContext.hpp"

#include <QList>
#include <QString>

namespace Corvick::ChatUI {

class ChatChoiceFilter
{
public:
    void setChoices(QList<ChatContextRef> choices);
    [[nodiscard]] const QList<ChatContextRef> &choices() const { return m_choices; }

    // The text after the last "@" (all of it when there is none; empty for empty text).
    [[nodiscard]] static QString query(const QString &text);
    // The first `limit` choices whose label holds `query` ignoring case (folded, NFC), in stored
    // order; with an empty query the first `limit` choices.
    [[nodiscard]] QList<ChatContextRef> matches(const QString &query, qsizetype limit) const;

private:
    QList<ChatContextRef> m_choices;
    QStringList m_folded;
};

} // namespace Corvick::ChatUI
