// Filtering the "@" candidates.
#include "Corvick/UI/Chat/ChatChoiceFilter.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::ChatUI {

void ChatChoiceFilter::setChoices(QList<ChatContextRef> choices)
{
    m_choices = std::move(choices);
    m_folded.clear();
    m_folded.reserve(m_choices.size());
    for (const ChatContextRef &choice : std::as_const(m_choices))
        m_folded.append(Text::folded(choice.label));
}

QString ChatChoiceFilter::query(const QString &text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? text : text.mid(at + 1);
}

QList<ChatContextRef> ChatChoiceFilter::matches(const QString &query, qsizetype limit) const
{
    QList<ChatContextRef> found;
    if (query.isEmpty()) {
        found = m_choices.mid(0, std::min(limit, m_choices.size()));
        return found;
    }
    const QString needle = Text::folded(query);
    for (qsizetype i = 0; i < m_folded.size() && found.size() < limit; ++i)
        if (m_folded.at(i).contains(needle))
            found.append(m_choices.at(i));
    return found;
}

} // namespace Corvick::ChatUI
