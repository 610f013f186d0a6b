// The card over Today that names the sources whose last collection failed and the remedy for each.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Corvick::SourceSetupCard {

// The remedy for one failing source.
struct Fix
{
    enum class Kind { fullDiskAccess, mailNotSetUp, other };
    Kind kind = Kind::other;
    // For `other`: the first non-empty line of the error, at most 140 characters.
    QString detail;

    friend bool operator==(const Fix &, const Fix &) = default;
};

// One problem row as the card shows it.
struct Row
{
    QString title;
    QString detail;
    // Button labels in order.
    QStringList actions;
    // For a work-app row: the source's display name ("Slack", "Basecamp"); "" otherwise.
    QString workApp;
};

[[nodiscard]] Fix fix(const SourceFreshness &source);
// "Corvick can't read Messages, Calendar or Mail yet".
[[nodiscard]] QString title(const QList<SourceFreshness> &sources);
[[nodiscard]] QList<SourceFreshness> blocked(const QList<SourceFreshness> &sources);
[[nodiscard]] bool mailUnset(const QList<SourceFreshness> &sources);
// (display name, detail) of each source whose remedy is other, in order.
[[nodiscard]] QList<QPair<QString, QString>> others(const QList<SourceFreshness> &sources);
// The rows under the header: the blocked row, the Mail row, then one per other source.
[[nodiscard]] QList<Row> rows(const QList<SourceFreshness> &sources);

} // namespace Corvick::SourceSetupCard
