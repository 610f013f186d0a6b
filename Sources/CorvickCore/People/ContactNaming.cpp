// Naming the jobs that still read their sender's number.
#include "CorvickCore/People/ContactNaming.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick::ContactNaming {

namespace {

bool hasLetter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

bool unnamed(const Loop &loop)
{
    return loop.status == Loop::Status::open && !loop.isGroup && !Text::isBlank(loop.handle) &&
           loop.source != Source::calendar && !hasLetter(loop.contact);
}

} // namespace

QStringList unnamedHandles(const QList<Loop> &loops)
{
    QStringList handles;
    QSet<QString> listed;
    for (const Loop &loop : loops)
        if (unnamed(loop) && !listed.contains(loop.handle)) {
            listed.insert(loop.handle);
            handles.append(loop.handle);
        }
    return handles;
}

std::optional<QString> nameFor(const Loop &loop, const QHash<QString, QString> &names)
{
    if (!unnamed(loop))
        return std::nullopt;
    const auto found = names.constFind(loop.handle);
    if (found == names.cend() || !hasLetter(*found) || found->contains(u'@'))
        return std::nullopt;
    return *found;
}

bool apply(QList<Loop> &loops, const QHash<QString, QString> &names)
{
    bool changed = false;
    for (Loop &loop : loops)
        if (const std::optional<QString> name = nameFor(loop, names)) {
            loop.contact = *name;
            changed = true;
        }
    return changed;
}

} // namespace Corvick::ContactNaming
