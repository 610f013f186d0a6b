// The schedule editor's view-model.
#include "Corvick/UI/Routines/ScheduleEditorViewModel.hpp"

#include "Corvick/UI/Tables/ErrorSentence.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "PolicyKit/RepeatRule.hpp"

#include <QLocale>

#include <algorithm>

namespace Corvick::Routines {

namespace {

const PolicyKit::Routine *findRoutine(const Store &store, const QString &id)
{
    for (const PolicyKit::Routine &routine : store.routines()) {
        if (routine.id() == id)
            return &routine;
    }
    return nullptr;
}

const PolicyKit::RepeatRule *repeatRule(const PolicyKit::Routine *routine)
{
    if (!routine)
        return nullptr;
    const auto *repeating = std::get_if<PolicyKit::RoutineTrigger::Repeating>(&routine->trigger.value);
    return repeating ? &repeating->rule : nullptr;
}

} // namespace

ScheduleEditorViewModel::ScheduleEditorViewModel(Store &store, QString routineID, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_routineID(std::move(routineID))
    , m_options(std::move(options))
{
    const QTime now = store.clock().now().toTimeZone(m_options.zone).time();
    m_hour = now.hour();
    m_minute = now.minute();
    connect(&store, &Store::routinesChanged, this, &ScheduleEditorViewModel::changed);
    load();
}

bool ScheduleEditorViewModel::stored() const
{
    return findRoutine(m_store, m_routineID) != nullptr;
}

void ScheduleEditorViewModel::setFrequency(const QString &frequency)
{
    if (m_frequency == frequency)
        return;
    m_frequency = frequency;
    Q_EMIT changed();
}

QVariantList ScheduleEditorViewModel::weekdays() const
{
    static const char *const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    QVariantList list;
    for (int number = 1; number <= 7; ++number)
        list.append(QVariantMap{{QStringLiteral("number"), number},
                                {QStringLiteral("name"), QString::fromLatin1(names[number - 1])},
                                {QStringLiteral("on"), m_days.contains(number)}});
    return list;
}

void ScheduleEditorViewModel::setDay(int day)
{
    day = std::clamp(day, 1, 31);
    if (m_day == day)
        return;
    m_day = day;
    Q_EMIT changed();
}

void ScheduleEditorViewModel::setHour(int hour)
{
    hour = std::clamp(hour, 0, 23);
    if (m_hour == hour)
        return;
    m_hour = hour;
    Q_EMIT changed();
}

void ScheduleEditorViewModel::setMinute(int minute)
{
    minute = std::clamp(minute, 0, 59);
    if (m_minute == minute)
        return;
    m_minute = minute;
    Q_EMIT changed();
}

void ScheduleEditorViewModel::toggleDay(int number)
{
    if (number < 1 || number > 7)
        return;
    if (!m_days.remove(number))
        m_days.insert(number);
    Q_EMIT changed();
}

void ScheduleEditorViewModel::load()
{
    const PolicyKit::RepeatRule *rule = repeatRule(findRoutine(m_store, m_routineID));
    if (!rule)
        return;
    if (const auto *weekly = std::get_if<PolicyKit::RepeatRule::Weekly>(&rule->frequency)) {
        m_frequency = QStringLiteral("weekly");
        m_days = QSet<int>(weekly->days.cbegin(), weekly->days.cend());
    } else if (const auto *monthly = std::get_if<PolicyKit::RepeatRule::Monthly>(&rule->frequency)) {
        m_frequency = QStringLiteral("monthly");
        m_day = monthly->day;
    } else {
        m_frequency = QStringLiteral("daily");
    }
    // The stored hour and minute as they are: a date-based time would turn 2:30 into 3:00 on the
    // day the clocks spring forward, and a save that changed nothing would store 3:00.
    m_hour = rule->hour;
    m_minute = rule->minute;
    Q_EMIT changed();
}

void ScheduleEditorViewModel::save()
{
    const PolicyKit::Routine *found = findRoutine(m_store, m_routineID);
    if (!found)
        return;
    PolicyKit::RepeatRule rule;
    if (m_frequency == u"daily") {
        rule.frequency = PolicyKit::RepeatRule::Daily{};
    } else if (m_frequency == u"weekly") {
        QList<int> days(m_days.cbegin(), m_days.cend());
        std::sort(days.begin(), days.end());
        rule.frequency = PolicyKit::RepeatRule::Weekly{days};
    } else {
        rule.frequency = PolicyKit::RepeatRule::Monthly{m_day};
    }
    rule.hour = m_hour;
    rule.minute = m_minute;
    if (!rule.isValid()) {
        m_error = QStringLiteral("Choose at least one day.");
        Q_EMIT changed();
        return;
    }
    PolicyKit::Routine routine = *found;
    routine.trigger.value = PolicyKit::RoutineTrigger::Repeating{rule};
    if (!m_options.actions)
        return;
    try {
        m_options.actions->updateRoutine(routine, m_options.zone);
    } catch (const std::exception &error) {
        m_error = Tables::errorSentence(error);
        Q_EMIT changed();
        return;
    }
    m_error.clear();
    Q_EMIT changed();
}

QString ScheduleEditorViewModel::nextText(const PolicyKit::RepeatRule &rule, const QDateTime &now,
                                          const QTimeZone &zone)
{
    const std::optional<QDateTime> next = rule.next(now, zone);
    if (!next)
        return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("Next: ") +
           english.toString(next->toTimeZone(zone), QStringLiteral("MMM d, yyyy 'at' h:mm AP"));
}

QString ScheduleEditorViewModel::nextLine() const
{
    const PolicyKit::RepeatRule *rule = repeatRule(findRoutine(m_store, m_routineID));
    if (!rule)
        return {};
    return nextText(*rule, m_store.clock().now(), m_options.zone);
}

} // namespace Corvick::Routines
