// The "Voice" section of Settings (VoiceSettings.qml): the dictation language and whether
// dictation stops after a pause, written to "voiceLocale" and "voiceStopAfterPause" at once; the
// controller reads them at the next start and at every tick.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

class QSettings;

namespace Corvick::Voice {

class VoiceSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The stored locale identifier; empty is the system's language.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    /// @brief Dictation finishes after 2 seconds without new words.
    Q_PROPERTY(bool pause READ pause WRITE setPause NOTIFY pauseChanged)
    /// @brief The picker's options: "System (…)" first, then each installed language's name.
    Q_PROPERTY(QStringList options READ options NOTIFY localesChanged)
    /// @brief The option showing `language`; -1 when the stored identifier matches none.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY languageChanged)
    /// @brief "Ctrl+Space · Hold to talk".
    Q_PROPERTY(QString holdLine READ holdLine CONSTANT)
    /// @brief "Click the mic · Start or stop".
    Q_PROPERTY(QString clickLine READ clickLine CONSTANT)
    /// @brief Where speech is processed.
    Q_PROPERTY(QString processingLine READ processingLine CONSTANT)

public:
    explicit VoiceSettingsModel(QObject *parent = nullptr);

    // Where the two keys live; none uses the application's QSettings. Not owned.
    void setSettings(QSettings *settings);
    // The folder of installed speech models; pocketsphinx's own unless set.
    void setModelFolder(const QString &folder);

    [[nodiscard]] QString language() const { return m_language; }
    void setLanguage(const QString &language);
    [[nodiscard]] bool pause() const { return m_pause; }
    void setPause(bool pause);
    // The installed languages' locale names, sorted.
    [[nodiscard]] QStringList locales() const { return m_locales; }
    [[nodiscard]] QStringList options() const;
    [[nodiscard]] int selectedIndex() const;
    [[nodiscard]] QString holdLine() const;
    [[nodiscard]] QString clickLine() const { return QStringLiteral("Click the mic · Start or stop"); }
    [[nodiscard]] QString processingLine() const
    {
        return QStringLiteral("Speech is turned into text on this computer.");
    }

    /// @brief Chooses the picker's option at `index` (0 is the system's language).
    Q_INVOKABLE void choose(int index);
    /// @brief Reads the stored values and the installed languages again (when the section shows).
    Q_INVOKABLE void refresh();

signals:
    void languageChanged();
    void pauseChanged();
    void localesChanged();

private:
    void write(const QString &key, const QVariant &value);

    QSettings *m_settings = nullptr;
    QString m_folder;
    QString m_language;
    bool m_pause = true;
    QStringList m_locales;
};

} // namespace Corvick::Voice
