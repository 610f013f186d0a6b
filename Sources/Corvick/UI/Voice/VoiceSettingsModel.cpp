// The voice settings: two stored keys and the installed languages.
#include "Corvick/UI/Voice/VoiceSettingsModel.hpp"

#include "Corvick/Platform/VoiceModels.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "Corvick/UI/Voice/VoiceKeys.hpp"

#include <QLocale>
#include <QSettings>

namespace Corvick::Voice {

// Keeps cached copies of the stored language, the pause flag and the installed locales for the
// settings page. refresh() is the one place that reads the stored values and the model folder and
// compares them with the caches, so the constructor, setSettings() and setModelFolder() all end in
// it. The setters go the other way: they change the cache, write the value out at once, then
// signal.
VoiceSettingsModel::VoiceSettingsModel(QObject *parent)
    : QObject(parent)
    , m_folder(VoiceModels::defaultFolder())
{
    refresh();
}

void VoiceSettingsModel::setSettings(QSettings *settings)
{
    m_settings = settings;
    refresh();
}

void VoiceSettingsModel::setModelFolder(const QString &folder)
{
    m_folder = folder;
    refresh();
}

void VoiceSettingsModel::refresh()
{
    const QVariant storedLanguage =
        m_settings ? m_settings->value(localeSettingKey) : QSettings().value(localeSettingKey);
    const QVariant storedPause = m_settings ? m_settings->value(pauseSettingKey) : QSettings().value(pauseSettingKey);
    const QString language = storedLanguage.toString();
    // A signal goes out only for a value that differs from its cache, so a refresh() that finds
    // nothing new causes no rebinding.
    if (language != m_language) {
        m_language = language;
        emit languageChanged();
    }
    const bool pause = VoiceInput::stopAfterPauseSetting(storedPause);
    if (pause != m_pause) {
        m_pause = pause;
        emit pauseChanged();
    }
    QStringList locales;
    for (const VoiceModels::Model &model : VoiceModels::available(m_folder))
        locales.append(model.locale);
    if (locales != m_locales) {
        m_locales = locales;
        emit localesChanged();
        // selectedIndex is notified through languageChanged and is a position in m_locales, so a
        // new list can move it while the language stays the same.
        emit languageChanged();
    }
}

void VoiceSettingsModel::write(const QString &key, const QVariant &value)
{
    if (m_settings)
        m_settings->setValue(key, value);
    else
        QSettings().setValue(key, value);
}

void VoiceSettingsModel::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    m_language = language;
    // Must come before the refresh() below, which reads the stored value back and would otherwise
    // return m_language to the old one.
    write(localeSettingKey, language);
    emit languageChanged();
    // The installed languages are read again whenever the language changes.
    refresh();
}

void VoiceSettingsModel::setPause(bool pause)
{
    if (pause == m_pause)
        return;
    m_pause = pause;
    write(pauseSettingKey, pause);
    emit pauseChanged();
}

QStringList VoiceSettingsModel::options() const
{
    QStringList options{QStringLiteral("System (") + VoiceModels::displayName(QLocale::system().name()) +
                        QLatin1Char(')')};
    for (const QString &locale : m_locales)
        options.append(VoiceModels::displayName(locale));
    return options;
}

int VoiceSettingsModel::selectedIndex() const
{
    if (m_language.isEmpty())
        return 0;
    const qsizetype at = m_locales.indexOf(m_language);
    // Option 0 is the system entry, so positions shift by one: with de_DE and en_US installed,
    // en_US is found at 1 and gives 2, and choose(2) reads at(1) back.
    return at < 0 ? -1 : int(at) + 1;
}

void VoiceSettingsModel::choose(int index)
{
    if (index == 0)
        setLanguage(QString());
    else if (index > 0 && index <= m_locales.size())
        setLanguage(m_locales.at(index - 1));
}

QString VoiceSettingsModel::holdLine() const
{
    return VoiceKeys::holdLine();
}

} // namespace Corvick::Voice
