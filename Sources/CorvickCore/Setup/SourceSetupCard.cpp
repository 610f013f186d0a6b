// Sorting failing sources into their remedies and wording them.
#include "CorvickCore/Setup/SourceSetupCard.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::SourceSetupCard {

// Classifies failing sources by the text of their last error and builds the card's title and rows
// from that. This function is the one classifier: blocked, mailUnset and others each run it over
// the list, so a source falls into exactly one group. The access phrases are tested before the
// Mail ones and win when an error holds both. A source without an error counts as other, with an
// empty detail. Nothing is kept between calls.
Fix fix(const SourceFreshness &source)
{
    const QString error = source.lastError.value_or(QString());
    for (const char *needle : {"authorization denied", "unable to open", "Full Disk Access"}) {
        if (error.contains(QLatin1String(needle)))
            return {Fix::Kind::fullDiskAccess, {}};
    }
    // Records saved by earlier versions say Mail "has never run".
    if (error.contains(QLatin1String("No Mail data")) || error.contains(QLatin1String("never run")))
        return {Fix::Kind::mailNotSetUp, {}};
    // Returns on its first turn: the loop only picks the first non-empty line, so "\n\ndisk
    // full\nretry" gives "disk full". An empty error skips the loop and reaches the return below.
    for (const QString &line : error.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        return {Fix::Kind::other, Text::graphemePrefix(line, 140)};
    return {Fix::Kind::other, {}};
}

namespace {
QString joined(const QStringList &names, const QString &last)
{
    // An empty list gives an empty text and a single name stands alone, so `last` is used only
    // between two names or more. It brings its own spaces: " and " turns A, B, C into "A, B and
    // C".
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + last + names.back();
}

QStringList names(const QList<SourceFreshness> &sources)
{
    QStringList result;
    for (const SourceFreshness &source : sources)
        result.append(SourceFreshness::displayName(source.id));
    return result;
}
} // namespace

QString title(const QList<SourceFreshness> &sources)
{
    return QStringLiteral("Corvick can't read ") + joined(names(sources), QStringLiteral(" or ")) +
           QStringLiteral(" yet");
}

QList<SourceFreshness> blocked(const QList<SourceFreshness> &sources)
{
    QList<SourceFreshness> result;
    for (const SourceFreshness &source : sources) {
        if (fix(source).kind == Fix::Kind::fullDiskAccess)
            result.append(source);
    }
    return result;
}

bool mailUnset(const QList<SourceFreshness> &sources)
{
    // Answers yes or no, so rows shows a single Mail row however many sources match.
    return std::any_of(sources.cbegin(), sources.cend(),
                       [](const SourceFreshness &source) { return fix(source).kind == Fix::Kind::mailNotSetUp; });
}

QList<QPair<QString, QString>> others(const QList<SourceFreshness> &sources)
{
    QList<QPair<QString, QString>> result;
    for (const SourceFreshness &source : sources) {
        const Fix remedy = fix(source);
        if (remedy.kind == Fix::Kind::other)
            result.append({SourceFreshness::displayName(source.id), remedy.detail});
    }
    return result;
}

QList<Row> rows(const QList<SourceFreshness> &sources)
{
    QList<Row> result;
    // Refused sources share one row, since the same two actions serve them all.
    const QList<SourceFreshness> refused = blocked(sources);
    if (!refused.isEmpty()) {
        // The databases sit in the owner's home folder here; there is no permission pane to open.
        result.append({joined(names(refused), QStringLiteral(" and ")) + QStringLiteral(" can't be read"),
                       QStringLiteral("Corvick reads these from their databases in your home folder. Check that each "
                                      "file is there and readable by you, then check again."),
                       {QStringLiteral("Show in file manager"), QStringLiteral("Reopen Corvick")},
                       {}});
    }
    if (mailUnset(sources)) {
        result.append({QStringLiteral("Mail isn't set up on this computer"),
                       QStringLiteral("Corvick reads email from Mail's data folder, ~/Library/Mail, and this computer "
                                      "has none. Your other sources are read as usual."),
                       {},
                       {}});
    }
    for (const auto &[name, error] : others(sources)) {
        const QString title = name + QStringLiteral(" stopped syncing");
        // An error that opens with the title's own words says only its rest under it.
        QString detail = error;
        // For example, "Slack stopped syncing: Reconnect Slack" is cut to "Reconnect Slack". An
        // error made of the title alone leaves an empty detail.
        if (detail.startsWith(title)) {
            detail = detail.mid(title.size());
            while (!detail.isEmpty() && (detail.front() == u'.' || detail.front() == u':' || detail.front().isSpace()))
                detail.remove(0, 1);
        }
        Row row{title, detail, {}, {}};
        // Compares display names, as others passes on no source id; a changed display name has to
        // be changed here too.
        if (name == QLatin1String("Slack") || name == QLatin1String("Basecamp")) {
            // Tests the shortened detail, so the title's words must be cut off first; otherwise
            // the example above would get "Open work apps" instead of "Reconnect Slack".
            row.actions.append(detail.startsWith(QLatin1String("Reconnect")) ? QStringLiteral("Reconnect ") + name
                                                                             : QStringLiteral("Open work apps"));
            row.workApp = name;
        }
        result.append(row);
    }
    return result;
}

} // namespace Corvick::SourceSetupCard
