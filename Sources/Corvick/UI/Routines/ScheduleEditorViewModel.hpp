// The repeat schedule of one active or paused routine: loaded from the stored routine each time the
// editor comes on screen, saved as the routine's repeating trigger, and the "Next:" line worked
// out from the stored rule. The time is kept as an hour and a minute, never as a date, so a rule
// at a time a clock change skips today loads and saves unchanged.
#pragma once

#include "CorvickCore/ScreenPorts/RoutineActions.hpp"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace PolicyKit {
struct RepeatRule;
}

namespace Corvick {
class Store;
}

namespace Corvick::Routines {

class ScheduleEditorViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Routines view-model")
    /// @brief The routine's identifier.
    Q_PROPERTY(QString routineID READ routineID CONSTANT)
    /// @brief "daily", "weekly" or "monthly".
    Q_PROPERTY(QString frequency READ frequency WRITE setFrequency NOTIFY changed)
    /// @brief Seven toggles, Sunday first: {number, name, on}.
    Q_PROPERTY(QVariantList weekdays READ weekdays NOTIFY changed)
    /// @brief The day of the month, 1 to 31.
    Q_PROPERTY(int day READ day WRITE setDay NOTIFY changed)
    /// @brief "Day 12".
    Q_PROPERTY(QString dayLabel READ dayLabel NOTIFY changed)
    Q_PROPERTY(int hour READ hour WRITE setHour NOTIFY changed)
    Q_PROPERTY(int minute READ minute WRITE setMinute NOTIFY changed)
    /// @brief "Next: Mar 8, 2026 at 3:00 AM" from the stored rule, or "".
    Q_PROPERTY(QString nextLine READ nextLine NOTIFY changed)
    /// @brief The last failure sentence, "" for none.
    /// @brief True while the store holds the routine; the editor shows only then (the preview
    /// routines of demo data are not stored and have no schedule to save).
    Q_PROPERTY(bool stored READ stored NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    struct Options
    {
        QTimeZone zone = QTimeZone::systemTimeZone();
        // The engine's side: it stores the changed routine and times the next release; none saves
        // nothing.
        std::shared_ptr<RoutineActions> actions;
    };

    ScheduleEditorViewModel(Store &store, QString routineID, Options options, QObject *parent = nullptr);

    [[nodiscard]] const QString &routineID() const { return m_routineID; }
    [[nodiscard]] const QString &frequency() const { return m_frequency; }
    void setFrequency(const QString &frequency);
    [[nodiscard]] QVariantList weekdays() const;
    [[nodiscard]] const QSet<int> &days() const { return m_days; }
    [[nodiscard]] int day() const { return m_day; }
    void setDay(int day);
    [[nodiscard]] QString dayLabel() const { return QStringLiteral("Day ") + QString::number(m_day); }
    [[nodiscard]] int hour() const { return m_hour; }
    void setHour(int hour);
    [[nodiscard]] int minute() const { return m_minute; }
    void setMinute(int minute);
    [[nodiscard]] QString nextLine() const;
    [[nodiscard]] bool stored() const;
    [[nodiscard]] const QString &error() const { return m_error; }

    /// @brief Loads the stored repeat rule (the editor came on screen).
    Q_INVOKABLE void load();
    /// @brief Turns a weekday (1 = Sunday … 7 = Saturday) on or off.
    Q_INVOKABLE void toggleDay(int number);
    /// @brief "Save schedule".
    Q_INVOKABLE void save();

    // "Next: " and the next occurrence after `now` in `zone`, "MMM d, yyyy 'at' h:mm AP".
    [[nodiscard]] static QString nextText(const PolicyKit::RepeatRule &rule, const QDateTime &now,
                                          const QTimeZone &zone);

Q_SIGNALS:
    void changed();

private:
    Store &m_store;
    QString m_routineID;
    Options m_options;
    QString m_frequency = QStringLiteral("daily");
    QSet<int> m_days{2};
    int m_day = 1;
    int m_hour = 0;
    int m_minute = 0;
    QString m_error;
};

} // namespace Corvick::Routines
