// The OR of the job views' "busy" reports.
#include "Corvick/UI/Shell/JobInteraction.hpp"

namespace Corvick {

JobInteraction::JobInteraction(QObject *parent)
    : QObject(parent)
{
}

void JobInteraction::report(QObject *reporter, bool busy)
{
    if (!reporter)
        return;
    const bool before = active();
    const auto known = m_objects.constFind(reporter);
    if (busy && known == m_objects.constEnd()) {
        // Only the address is kept: a destroyed reporter is never touched again.
        const QObject *key = reporter;
        m_objects.insert(key, connect(reporter, &QObject::destroyed, this, [this, key] {
                             const bool wasActive = active();
                             m_objects.remove(key);
                             changed(wasActive);
                         }));
    } else if (!busy && known != m_objects.constEnd()) {
        disconnect(*known);
        m_objects.erase(known);
    }
    changed(before);
}

void JobInteraction::report(const QString &key, bool busy)
{
    const bool before = active();
    if (busy)
        m_keys.insert(key);
    else
        m_keys.remove(key);
    changed(before);
}

void JobInteraction::changed(bool before)
{
    if (before != active())
        Q_EMIT activeChanged();
}

} // namespace Corvick
