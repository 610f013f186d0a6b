// The shared "Details" disclosure setting.
#include "Corvick/UI/Job/InspectorOpen.hpp"

#include <QSettings>

namespace Corvick::Job {

namespace {
const QString kKey = QStringLiteral("jobInspectorOpen");
}

InspectorOpen::InspectorOpen(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    if (m_settings)
        m_value = m_settings->value(kKey, false).toBool();
}

InspectorOpen &InspectorOpen::shared()
{
    static QSettings settings;
    static InspectorOpen open(&settings);
    return open;
}

void InspectorOpen::setValue(bool open)
{
    if (open == m_value)
        return;
    m_value = open;
    if (m_settings)
        m_settings->setValue(kKey, open);
    Q_EMIT valueChanged();
}

} // namespace Corvick::Job
