// The dictation stand-in.
#include "Corvick/UI/Job/DictationGate.hpp"

namespace Corvick::Job {

DictationGate::DictationGate(QObject *parent) : QObject(parent) {}

void DictationGate::finish(const QString &field, bool cancel, std::function<void()> then)
{
    Q_UNUSED(cancel);
    if (dictating(field))
        setActiveField(QString());
    if (then)
        then();
}

void DictationGate::setActiveField(const QString &field)
{
    if (field == m_activeField)
        return;
    m_activeField = field;
    Q_EMIT activeFieldChanged();
}

} // namespace Corvick::Job
