// Filtering the "@" candidates.
#include "Corvick/UI/Chat/ChatChoiceFilter.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::ChatUI {

void ChatChoiceFilter::setChoices(QList<ChatContextRef> choices)
{
    // From one "@" to the next the list mostly keeps its labels in place: a label equal to the one
    // held at the same position keeps its folded text, and only the others are folded again.
    QStringList folded;
    folded.reserve(choices.size());
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString &label = choices.at(i).label;
        if (i < m_choices.size() && m_choices.at(i).label == label)
            folded.append(m_folded.at(i));
        else
            folded.append(Text::folded(label));
    }
    m_choices = std::move(choices);
    m_folded = std::move(folded);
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
