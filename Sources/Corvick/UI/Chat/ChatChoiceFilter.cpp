// Filtering the "@" candidates.
#include "Corvick/UI/Chat/ChatChoiceFilter.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::ChatUI {

void ChatChoiceFilter::setChoices(QList<ChatContextRef> choices)
{
    // From one "@" to the next the list mostly keeps its labels in order: a new job or person
    // moves the labels after it one place on, a dropped one one place back. Walking the held list
    // beside the new one, a label equal to the next held label (or the one after it, when one was
    // dropped) keeps its folded text, and only the others are folded again.
    QStringList folded;
    folded.reserve(choices.size());
    qsizetype held = 0;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString &label = choices.at(i).label;
        if (held < m_choices.size() && m_choices.at(held).label == label) {
            folded.append(m_folded.at(held++));
        } else if (held + 1 < m_choices.size() && m_choices.at(held + 1).label == label) {
            folded.append(m_folded.at(held + 1));
            held += 2;
        } else {
            folded.append(Text::folded(label));
        }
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
