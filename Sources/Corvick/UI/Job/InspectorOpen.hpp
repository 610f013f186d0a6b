// "jobInspectorOpen": whether the narrow job page's "Details" disclosure is open. One object per
// process, kept in the settings, so every job page follows it and it survives restarts.
#pragma once

#include <QObject>

class QSettings;

namespace Corvick::Job {

class InspectorOpen : public QObject
{
    Q_OBJECT

public:
    // `settings` none keeps the value in memory; it must outlive this object.
    explicit InspectorOpen(QSettings *settings, QObject *parent = nullptr);
    // The program's one object, over the application's settings.
    [[nodiscard]] static InspectorOpen &shared();

    [[nodiscard]] bool value() const { return m_value; }
    void setValue(bool open);

Q_SIGNALS:
    void valueChanged();

private:
    QSettings *m_settings;
    bool m_value = false;
};

} // namespace Corvick::Job
