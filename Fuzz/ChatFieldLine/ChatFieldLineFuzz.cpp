// Feeds arbitrary text, as a model may return it, to every card field line. The first byte picks
// the zone; the rest is the value. Aborts when a line loses the value where it must keep it, or
// when a date is read that is not in the one accepted form.
#include "Corvick/UI/Chat/ChatFieldLine.hpp"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QList<QTimeZone> zones = {QTimeZone::utc(), QTimeZone("America/Chicago"), QTimeZone("Asia/Kolkata"),
                                           QTimeZone("Pacific/Chatham")};
    const QTimeZone &zone = zones.at(data[0] % zones.size());
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    Project project;
    project.id = value.left(8);
    project.name = QStringLiteral("Known");
    const ProjectIndex projects{{project}};

    static const QRegularExpression form(
        QStringLiteral("\\A[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})\\z"));
    const QString date = ChatUI::dateText(value, zone);
    check(date == value || form.match(value).hasMatch());
    check(date.isEmpty() == value.isEmpty());

    QStringList keys = ChatUI::fieldLineKeys();
    keys << QStringLiteral("body") << QStringLiteral("screen") << value;
    for (const QString &key : keys) {
        const QString line = ChatUI::chatFieldLine(key, value, projects, zone);
        if (key == QLatin1String("at"))
            check(line == QStringLiteral("When: ") + date);
        else if (key == QLatin1String("until"))
            check(line == QStringLiteral("Until: ") + date);
        else if (key == QLatin1String("projectID"))
            check(line == (project.id == value ? QStringLiteral("Business: Known")
                                               : QStringLiteral("Business: Unknown business")));
        else if (key == QLatin1String("pattern") || key == QLatin1String("rules") || key == QLatin1String("role") ||
                 key == QLatin1String("title"))
            check(line.endsWith(value));
        else if (key != QLatin1String("level") && key != QLatin1String("mode"))
            check(line == value);
    }
    return 0;
}
