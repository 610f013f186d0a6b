// The one dictation controller of the application. At most one text field dictates at a time; the
// controller knows it by its identifier ("chat", "composer", "draft-<step>", "guide-<job>-<step>",
// "job-<job>"), drives a recognizer, shows its live words, level and status, inserts finished
// words through the field's commit callback, and ends dictation on request, after a pause, at the
// time limit or on failure. It also owns the push-to-talk chord (hold Ctrl+Space) and Escape.
//
// Screens that submit text which may be under dictation call
//     VoiceInput::shared().finish(fieldId, false, [=] { submit(); });
// so the dictated words are in the field before the action runs.
#pragma once

#include "Corvick/Platform/VoiceRecognizer.hpp"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace Corvick {
class TimeSource;
}

namespace Corvick::Voice {

// The stored settings the dictation reads and the voice settings write: the language, and whether a
// pause ends a dictation.
inline const QString localeSettingKey = QStringLiteral("voiceLocale");
inline const QString pauseSettingKey = QStringLiteral("voiceStopAfterPause");

// The input level, apart from the controller so that only the meter redraws as it moves.
class VoiceLevel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dictation controller owns the level.")
    /// @brief The current input level, 0 to 1; 0 while nothing is dictated.
    Q_PROPERTY(float value READ value NOTIFY valueChanged)

public:
    using QObject::QObject;
    [[nodiscard]] float value() const { return m_value; }
    void setValue(float value);

signals:
    void valueChanged();

private:
    float m_value = 0;
};

class VoiceInput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// @brief The identifier of the field under dictation; empty while idle.
    Q_PROPERTY(QString activeField READ activeFieldText NOTIFY activeFieldChanged)
    /// @brief True while a field dictates (preparing, listening or finishing).
    Q_PROPERTY(bool active READ active NOTIFY activeFieldChanged)
    /// @brief The live transcript not yet inserted.
    Q_PROPERTY(QString partial READ partial NOTIFY partialChanged)
    /// @brief The status or error line, shown under `messageField`.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    /// @brief The field whose start produced `message`; empty before the first start.
    Q_PROPERTY(QString messageField READ messageFieldText NOTIFY messageChanged)
    /// @brief The refused permission of the last start ("deniedMic", "deniedSpeech", "noMicrophone"), else empty.
    Q_PROPERTY(QString denied READ deniedWord NOTIFY messageChanged)
    /// @brief True while dictation ends and waits (at most a second) for the last words.
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    /// @brief The input level for the meter.
    Q_PROPERTY(Corvick::Voice::VoiceLevel *level READ level CONSTANT)

public:
    using Commit = std::function<void(const QString &)>;
    using Action = std::function<void()>;
    using Factory = std::function<std::unique_ptr<VoiceRecognizer>()>;
    using Permission = std::function<QCoro::Task<VoicePermission>()>;

    // Limits of a dictation, counted from the recognizer's `ready`.
    static constexpr qint64 tickMs = 250;
    static constexpr qint64 limitMs = 120'000;
    static constexpr qint64 pauseMs = 2'000;
    static constexpr qint64 graceMs = 1'000;

    // No default: QML would make its own instance of a default-constructible singleton instead
    // of asking `create`, and its fields would not follow the application's controller.
    explicit VoiceInput(QObject *parent);
    ~VoiceInput() override;

    // The application's controller, made on first use; QML's `VoiceInput` is this one.
    [[nodiscard]] static VoiceInput &shared();
    static VoiceInput *create(QQmlEngine *, QJSEngine *);

    // Whether dictation may start here: an audio input exists and a speech model can be read.
    [[nodiscard]] static QCoro::Task<VoicePermission> requestPermission();
    // "voiceStopAfterPause" as stored: a flag, or exactly "true"/"false" (text files store words);
    // anything else is true.
    [[nodiscard]] static bool stopAfterPauseSetting(const QVariant &stored);

    // What the controller depends on; each has a working default. Set before the first start.
    // Recognition hints, read at each start.
    void setVocabulary(std::function<QStringList()> vocabulary) { m_vocabulary = std::move(vocabulary); }
    // Makes the recognizer of one dictation; the on-device one unless set.
    void setFactory(Factory factory) { m_factory = std::move(factory); }
    // Asked at each start.
    void setPermission(Permission permission) { m_permission = std::move(permission); }
    // Read at every tick; the default reads "voiceStopAfterPause".
    void setStopAfterPause(std::function<bool()> stopAfterPause) { m_stopAfterPause = std::move(stopAfterPause); }
    // The clock and timers; not owned, must outlive the controller.
    void setTimeSource(TimeSource *source);
    // Where "voiceLocale" and "voiceStopAfterPause" are read; none uses the application's QSettings.
    // Not owned.
    void setSettings(QSettings *settings) { m_settings = settings; }

    // Begins dictation into `field`; `commit` receives every piece of text to insert, in order. While
    // another dictation runs, that one is finished first and this start follows (only the latest
    // such start survives).
    void start(const QString &field, Commit commit);
    // Ends dictation. With `field`, only that field's dictation ends. With `cancel`, the live words
    // are dropped (and `then` is not run). `then` runs once the field is no longer dictating.
    void finish(const std::optional<QString> &field = std::nullopt, bool cancel = false, Action then = {});
    /// @brief Ends the running dictation, inserting what was heard.
    Q_INVOKABLE void finishActive() { finish(); }
    // A field gained keyboard focus; `start` begins dictation in it (for the push-to-talk chord).
    void registerField(const QString &field, Action start);
    // A field lost focus or left the screen; its running dictation finishes.
    void unregisterField(const QString &field);
    // Shows a dictation in progress in the chat field, for the demo screen. Starts nothing.
    Q_INVOKABLE void installDemo();

    [[nodiscard]] const std::optional<QString> &activeField() const { return m_activeField; }
    [[nodiscard]] QString activeFieldText() const { return m_activeField.value_or(QString()); }
    [[nodiscard]] bool active() const { return m_activeField.has_value(); }
    [[nodiscard]] QString partial() const { return m_partial; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] const std::optional<QString> &messageField() const { return m_messageField; }
    [[nodiscard]] QString messageFieldText() const { return m_messageField.value_or(QString()); }
    [[nodiscard]] std::optional<VoicePermission> denied() const { return m_denied; }
    [[nodiscard]] QString deniedWord() const { return m_denied ? toWord(*m_denied) : QString(); }
    [[nodiscard]] bool finishing() const { return m_finishing; }
    [[nodiscard]] VoiceLevel *level() const { return m_level; }
    // The identifiers of the focused fields, most recent last.
    [[nodiscard]] QStringList focusedFields() const;
    // True while the push-to-talk chord is down.
    [[nodiscard]] bool held() const { return m_held; }

signals:
    void activeFieldChanged();
    void partialChanged();
    void messageChanged();
    void finishingChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class VoiceConsumption;

    void afterPermission(quint64 token, VoicePermission answer);
    void receive(quint64 token, const VoiceEvent &event);
    void streamEnded(quint64 token);
    void tick();
    void startTicking();
    void stopTicking();
    void completeFinish(bool cancel);
    void installKeys();
    bool handleKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    void resignActive();

    [[nodiscard]] TimeSource &time() const;
    [[nodiscard]] QVariant setting(const QString &key) const;
    void setActiveField(std::optional<QString> field);
    void setPartial(const QString &partial);
    void setMessage(const QString &message);
    void setFinishing(bool finishing);

    std::optional<QString> m_activeField;
    QString m_partial;
    QString m_message;
    std::optional<VoicePermission> m_denied;
    VoiceLevel *m_level;
    std::function<QStringList()> m_vocabulary;
    Factory m_factory;
    Permission m_permission;
    std::function<bool()> m_stopAfterPause;
    TimeSource *m_time = nullptr;
    QSettings *m_settings = nullptr;
    std::optional<QString> m_messageField;
    bool m_finishing = false;
    quint64 m_finishTimer = 0;
    Action m_afterFinish;
    Action m_pendingStart;
    std::unique_ptr<VoiceRecognizer> m_recognizer;
    quint64 m_tickTimer = 0;
    Commit m_commit;
    qint64 m_started = 0;
    qint64 m_lastSpeech = 0;
    bool m_saidSomething = false;
    // Changes at every start and completion: events and timers of an earlier dictation never act.
    quint64 m_generation = 0;
    bool m_keysInstalled = false;
    QList<std::pair<QString, Action>> m_focusedFields;
    bool m_held = false;
};

} // namespace Corvick::Voice
