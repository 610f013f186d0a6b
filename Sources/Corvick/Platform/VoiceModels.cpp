// Finding the installed speech models and matching a locale to one.
#include "Corvick/Platform/VoiceModels.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#ifndef CORVICK_POCKETSPHINX_MODELDIR
#define CORVICK_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace Corvick::VoiceModels {
namespace {

struct Parts
{
    QString language;
    QString territory;
};

Parts split(const QString &name)
{
    const qsizetype cut = name.indexOf(QLatin1Char('_'));
    if (cut < 0)
        return {name, {}};
    return {name.left(cut), name.mid(cut + 1)};
}

bool readable(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isReadable();
}

} // namespace

QString defaultFolder()
{
    return QStringLiteral(CORVICK_POCKETSPHINX_MODELDIR);
}

QString normalized(const QString &identifier)
{
    QString name = identifier.isEmpty() ? QLocale::system().name() : identifier;
    // Drop the code set and the modifier of POSIX names ("en_US.UTF-8", "de_DE@euro").
    for (const QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype at = name.indexOf(stop);
        if (at >= 0)
            name.truncate(at);
    }
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QStringLiteral("en_US");
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    Parts parts = split(name);
    parts.language = parts.language.toLower();
    parts.territory = parts.territory.toUpper();
    return parts.territory.isEmpty() ? parts.language : parts.language + QLatin1Char('_') + parts.territory;
}

QList<Model> available(const QString &folder)
{
    QList<Model> models;
    const QDir root(folder);
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QDir dir(root.filePath(name));
        Model model{normalized(name), dir.filePath(name), dir.filePath(name + QStringLiteral(".lm.bin")),
                    dir.filePath(QStringLiteral("cmudict-") + name + QStringLiteral(".dict"))};
        if (readable(QDir(model.acoustic).filePath(QStringLiteral("mdef"))) && readable(model.language) &&
            readable(model.dictionary))
            models.append(model);
    }
    std::stable_sort(models.begin(), models.end(),
                     [](const Model &a, const Model &b) { return a.locale.toUtf8() < b.locale.toUtf8(); });
    return models;
}

std::optional<Model> forLocale(const QString &identifier, const QList<Model> &models)
{
    const QString wanted = normalized(identifier);
    for (const Model &model : models) {
        if (model.locale == wanted)
            return model;
    }
    const QString language = split(wanted).language;
    for (const Model &model : models) {
        if (split(model.locale).language == language)
            return model;
    }
    return std::nullopt;
}

QString displayName(const QString &identifier)
{
    const QString name = normalized(identifier);
    const QLocale locale(name);
    // QLocale falls back to "C" for names it does not know.
    if (locale.language() == QLocale::C || QLocale(name).name().section(QLatin1Char('_'), 0, 0) != split(name).language)
        return identifier;
    QString text = QLocale::languageToString(locale.language());
    if (!split(name).territory.isEmpty())
        text += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
    return text;
}

} // namespace Corvick::VoiceModels
