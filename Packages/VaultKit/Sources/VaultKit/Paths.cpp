// Path standardisation and symbolic-link resolution on the raw file system.
#include "VaultKit/Paths.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace VaultKit::Paths {

QString standardised(const QString &path)
{
    QString absolute = path;
    if (!QDir::isAbsolutePath(absolute))
        absolute = QDir::currentPath() + QLatin1Char('/') + absolute;
    return QDir::cleanPath(absolute);
}

QString resolved(const QString &path)
{
    const QString clean = standardised(path);
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(clean).constData(), buffer))
        return QFile::decodeName(buffer);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return clean;
    const QString parent = resolved(clean.left(slash));
    return (parent == QLatin1String("/") ? QString() : parent) + clean.mid(slash);
}

bool hasNoteExtension(QStringView path)
{
    const QStringView name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QStringView extension = name.mid(dot + 1);
    const auto isAscii = [](QChar c) { return c.unicode() < 0x80; };
    if (std::all_of(extension.begin(), extension.end(), isAscii))
        return extension.compare(QLatin1String("md"), Qt::CaseInsensitive) == 0;
    // Lower-casing beyond ASCII can change a text's length: the exact rule for the rare name.
    return extension.toString().toLower() == QLatin1String("md");
}

} // namespace VaultKit::Paths
