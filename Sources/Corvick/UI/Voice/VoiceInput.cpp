// The dictation controller: start queueing, the consumption of one recognizer's events, the tick
// limits, finishing with its grace second, the focus registry and the push-to-talk keys.
#include "Corvick/UI/Voice/VoiceInput.hpp"

#include "Corvick/Platform/SpeechModule.hpp"
#include "Corvick/Platform/TimeSource.hpp"
#include "Corvick/Platform/VoiceLog.hpp"
#include "Corvick/Platform/VoiceModels.hpp"
#include "Corvick/UI/Voice/VoiceKeys.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QSettings>
#include <QWindow>

#include <exception>
#include <utility>

namespace Corvick::Voice {
namespace {

QString permissionMessage(VoicePermission permission)
{
    switch (permission) {
    case VoicePermission::deniedMic:
        return QStringLiteral("Corvick can't use the microphone.");
    case VoicePermission::deniedSpeech:
        return QStringLiteral("Corvick can't use speech recognition.");
    case VoicePermission::unavailable:
        return QStringLiteral("Voice works in the installed app.");
    case VoicePermission::noMicrophone:
        return QStringLiteral("No microphone was found.");
    case VoicePermission::granted:
        break;
    }
    return {};
}

} // namespace

void VoiceLevel::setValue(float value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged();
}

// The part of a start that waits: the permission answer, then the recognizer's events. It holds
// the controller weakly and acts only while its dictation is the current one.
class VoiceConsumption
{
public:
    static QCoro::Task<void> run(QPointer<VoiceInput> voice, quint64 token, QCoro::Task<VoicePermission> ask)
    {
        VoicePermission answer = VoicePermission::deniedMic;
        try {
            answer = co_await std::move(ask);
        } catch (const std::exception &error) {
            qWarning(voiceLog) << "asking for dictation failed:" << error.what();
        } catch (...) {
            qWarning(voiceLog) << "asking for dictation failed";
        }
        if (!voice)
            co_return;
        voice->afterPermission(token, answer);
    }
};

VoiceInput::VoiceInput(QObject *parent)
    : QObject(parent)
    , m_level(new VoiceLevel(this))
{
}

VoiceInput::~VoiceInput()
{
    // Timers hold this object; the recognizer must not outlive its controller's connections.
    stopTicking();
    if (m_finishTimer)
        time().cancel(m_finishTimer);
    if (m_recognizer) {
        disconnect(m_recognizer.get(), nullptr, this, nullptr);
        m_recognizer->stop();
    }
    if (m_keysInstalled && qApp)
        qApp->removeEventFilter(this);
}

VoiceInput &VoiceInput::shared()
{
    static QPointer<VoiceInput> instance;
    if (!instance) {
        Q_ASSERT(qApp);
        // Parented to the application so it goes before the application does.
        instance = new VoiceInput(qApp);
    }
    return *instance;
}

VoiceInput *VoiceInput::create(QQmlEngine *, QJSEngine *)
{
    VoiceInput *voice = &shared();
    QQmlEngine::setObjectOwnership(voice, QQmlEngine::CppOwnership);
    return voice;
}

QCoro::Task<VoicePermission> VoiceInput::requestPermission()
{
    // Linux asks no permission for the microphone: the only refusal here is that there is none.
    // Without the speech engine there is no recognition at all.
    const SpeechEngine *engine = SpeechModule::engine();
    if (engine && !engine->hasAudioInput())
        co_return VoicePermission::noMicrophone;
    if (!engine || VoiceModels::available(VoiceModels::defaultFolder()).isEmpty())
        co_return VoicePermission::deniedSpeech;
    co_return VoicePermission::granted;
}

bool VoiceInput::stopAfterPauseSetting(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        const QString word = stored.toString();
        if (word == QLatin1String("false"))
            return false;
    }
    return true;
}

void VoiceInput::setTimeSource(TimeSource *source)
{
    Q_ASSERT(!active());
    m_time = source;
}

TimeSource &VoiceInput::time() const
{
    return m_time ? *m_time : TimeSource::system();
}

QVariant VoiceInput::setting(const QString &key) const
{
    if (m_settings)
        return m_settings->value(key);
    return QSettings().value(key);
}

QStringList VoiceInput::focusedFields() const
{
    QStringList ids;
    for (const auto &entry : m_focusedFields)
        ids.append(entry.first);
    return ids;
}

void VoiceInput::setActiveField(std::optional<QString> field)
{
    if (field == m_activeField)
        return;
    m_activeField = std::move(field);
    emit activeFieldChanged();
}

void VoiceInput::setPartial(const QString &partial)
{
    if (partial == m_partial)
        return;
    m_partial = partial;
    emit partialChanged();
}

void VoiceInput::setMessage(const QString &message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
}

void VoiceInput::setFinishing(bool finishing)
{
    if (finishing == m_finishing)
        return;
    m_finishing = finishing;
    emit finishingChanged();
}

void VoiceInput::start(const QString &field, Commit commit)
{
    if (m_activeField) {
        QPointer<VoiceInput> self(this);
        m_pendingStart = [self, field, commit = std::move(commit)] {
            if (self)
                self->start(field, commit);
        };
        finish();
        return;
    }
    const quint64 token = ++m_generation;
    m_messageField = field;
    m_commit = std::move(commit);
    m_denied.reset();
    m_message = QStringLiteral("Preparing speech…");
    setActiveField(field);
    emit messageChanged();
    QCoro::Task<VoicePermission> ask = m_permission ? m_permission() : requestPermission();
    // Runs on by itself: the task holds the controller weakly and checks the token when it resumes.
    VoiceConsumption::run(QPointer<VoiceInput>(this), token, std::move(ask));
}

void VoiceInput::afterPermission(quint64 token, VoicePermission answer)
{
    if (token != m_generation)
        return;
    if (answer != VoicePermission::granted) {
        m_denied = answer;
        m_message = permissionMessage(answer);
        m_commit = {};
        setActiveField(std::nullopt);
        emit messageChanged();
        return;
    }
    m_recognizer = m_factory ? m_factory() : SpeechModule::recognizer();
    if (!m_recognizer) {
        // No recognizer could be made: the same road as a recognizer that failed at once.
        receive(token, VoiceEvent{VoiceEvent::Kind::failed, QStringLiteral("No microphone is available."), 0});
        return;
    }
    connect(m_recognizer.get(), &VoiceRecognizer::event, this,
            [this, token](const VoiceEvent &event) { receive(token, event); });
    connect(m_recognizer.get(), &VoiceRecognizer::ended, this, [this, token] { streamEnded(token); });
    QString locale = setting(localeSettingKey).toString();
    if (locale.isEmpty())
        locale = QLocale::system().name();
    m_started = m_lastSpeech = time().nowMs();
    m_saidSomething = false;
    const QStringList hints = m_vocabulary ? m_vocabulary() : QStringList();
    // The recognizer may answer inside start (a failure at once); keep it alive through the call.
    QPointer<VoiceRecognizer> recognizer(m_recognizer.get());
    recognizer->start(locale, hints);
}

void VoiceInput::receive(quint64 token, const VoiceEvent &event)
{
    if (token != m_generation)
        return;
    switch (event.kind) {
    case VoiceEvent::Kind::partial:
        if (event.text != m_partial)
            m_lastSpeech = time().nowMs();
        if (!event.text.isEmpty())
            m_saidSomething = true;
        setPartial(event.text);
        break;
    case VoiceEvent::Kind::final: {
        // The commit may start or finish dictation (a field reacting to its new text): the token
        // tells whether this dictation is still the current one afterwards.
        if (m_commit) {
            const Commit commit = m_commit;
            commit(event.text);
            if (token != m_generation)
                return;
        }
        setPartial(QString());
        m_lastSpeech = time().nowMs();
        if (!event.text.isEmpty())
            m_saidSomething = true;
        break;
    }
    case VoiceEvent::Kind::level:
        m_level->setValue(event.level);
        break;
    case VoiceEvent::Kind::status:
        setMessage(event.text);
        break;
    case VoiceEvent::Kind::failed: {
        const bool wasFinishing = m_finishing;
        completeFinish(false);
        if (!wasFinishing)
            setMessage(event.text);
        break;
    }
    case VoiceEvent::Kind::ready:
        if (m_finishing)
            break;
        m_started = m_lastSpeech = time().nowMs();
        startTicking();
        break;
    }
}

void VoiceInput::streamEnded(quint64 token)
{
    if (token != m_generation)
        return;
    const bool wasFinishing = m_finishing;
    completeFinish(false);
    if (!wasFinishing)
        setMessage(QStringLiteral("Voice input stopped. Try again."));
}

void VoiceInput::startTicking()
{
    stopTicking();
    QPointer<VoiceInput> self(this);
    m_tickTimer = time().after(tickMs, [self] {
        if (!self)
            return;
        self->m_tickTimer = 0;
        self->tick();
        // The tick may have finished the dictation, which stops the loop; otherwise go on.
        if (self && self->m_activeField && !self->m_finishing && self->m_tickTimer == 0)
            self->startTicking();
    });
}

void VoiceInput::stopTicking()
{
    if (m_tickTimer) {
        time().cancel(m_tickTimer);
        m_tickTimer = 0;
    }
}

void VoiceInput::tick()
{
    if (!m_activeField)
        return;
    const qint64 now = time().nowMs();
    if (now - m_started >= limitMs) {
        finish();
        return;
    }
    const bool stopAfterPause = m_stopAfterPause ? m_stopAfterPause() : stopAfterPauseSetting(setting(pauseSettingKey));
    if (stopAfterPause && m_saidSomething && now - m_lastSpeech >= pauseMs)
        finish();
}

void VoiceInput::finish(const std::optional<QString> &field, bool cancel, Action then)
{
    if ((field && m_activeField != field) || !m_activeField) {
        if (then)
            then();
        return;
    }
    if (cancel) {
        m_afterFinish = {};
        m_pendingStart = {};
        completeFinish(true);
        return;
    }
    if (m_finishing) {
        if (!m_afterFinish)
            m_afterFinish = std::move(then);
        return;
    }
    m_afterFinish = std::move(then);
    stopTicking();
    if (!m_recognizer) {
        // Permission still pending: nothing was heard yet.
        completeFinish(false);
        return;
    }
    setFinishing(true);
    // The grace timer first: endAudio may end the stream at once, and that completion cancels it.
    const quint64 token = m_generation;
    QPointer<VoiceInput> self(this);
    m_finishTimer = time().after(graceMs, [self, token] {
        if (!self)
            return;
        self->m_finishTimer = 0;
        if (self->m_generation == token)
            self->completeFinish(false);
    });
    QPointer<VoiceRecognizer> recognizer(m_recognizer.get());
    recognizer->endAudio();
}

void VoiceInput::completeFinish(bool cancel)
{
    if (!cancel && !m_partial.isEmpty() && m_commit) {
        const Commit commit = m_commit;
        commit(m_partial);
    }
    Action followUp = std::exchange(m_afterFinish, {});
    Action pending = std::exchange(m_pendingStart, {});
    // A new generation before stop(): a recognizer that ends its stream at once is already stale.
    ++m_generation;
    m_commit = {};
    const bool hadPartial = !m_partial.isEmpty();
    m_partial.clear();
    setActiveField(std::nullopt);
    if (hadPartial)
        emit partialChanged();
    setFinishing(false);
    if (m_finishTimer) {
        time().cancel(m_finishTimer);
        m_finishTimer = 0;
    }
    stopTicking();
    if (m_recognizer) {
        std::unique_ptr<VoiceRecognizer> recognizer = std::move(m_recognizer);
        disconnect(recognizer.get(), nullptr, this, nullptr);
        recognizer->stop();
        // Later: this completion may run inside one of the recognizer's own signals.
        recognizer.release()->deleteLater();
    }
    m_level->setValue(0);
    setMessage(QString());
    if (followUp)
        followUp();
    if (pending)
        pending();
}

void VoiceInput::registerField(const QString &field, Action start)
{
    m_focusedFields.removeIf([&](const auto &entry) { return entry.first == field; });
    m_focusedFields.append({field, std::move(start)});
    installKeys();
}

void VoiceInput::unregisterField(const QString &field)
{
    m_focusedFields.removeIf([&](const auto &entry) { return entry.first == field; });
    if (m_activeField == field)
        finish();
}

void VoiceInput::installDemo()
{
    if (m_activeField)
        completeFinish(false);
    setActiveField(QStringLiteral("chat"));
    setPartial(QStringLiteral("Ask Luis if the faucet at 14 Elm St. is fixed."));
    m_level->setValue(0.55f);
}

void VoiceInput::installKeys()
{
    if (m_keysInstalled || !qApp)
        return;
    m_keysInstalled = true;
    qApp->installEventFilter(this);
    if (auto *gui = qobject_cast<QGuiApplication *>(qApp)) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                resignActive();
        });
    }
}

void VoiceInput::resignActive()
{
    m_held = false;
    finish();
}

bool VoiceInput::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Shortcuts (a popup's Escape) fire before the key press reaches the window: claim the
        // keys dictation uses so that they arrive as key presses.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool escape = key->key() == Qt::Key_Escape && m_activeField;
        const bool chord = key->key() == VoiceKeys::key && (key->modifiers() & VoiceKeys::modifier) &&
                           (!m_focusedFields.isEmpty() || m_held);
        if (escape || chord)
            event->accept();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // The window's delivery only: Qt Quick hands the same event on to items, which would repeat it.
    if (!watched->isWindowType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    return handleKey(type, key->key(), key->modifiers(), key->isAutoRepeat());
}

bool VoiceInput::handleKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    if (type == QEvent::KeyPress && key == Qt::Key_Escape && m_activeField) {
        m_afterFinish = {};
        m_pendingStart = {};
        completeFinish(true);
        return true;
    }
    if (type == QEvent::KeyPress && key == VoiceKeys::key && (modifiers & VoiceKeys::modifier) &&
        !m_focusedFields.isEmpty()) {
        if (m_held)
            return true;
        m_held = true;
        const auto [field, startField] = m_focusedFields.last();
        if (!m_activeField || *m_activeField != field || m_finishing) {
            const Action startCopy = startField;
            if (startCopy)
                startCopy();
        }
        return true;
    }
    // X11 repeats a held key as release and press marked as auto-repeat: not a release.
    if (m_held && type == QEvent::KeyRelease && !autoRepeat &&
        (key == VoiceKeys::key || key == VoiceKeys::modifierKey)) {
        m_held = false;
        finish();
        return key == VoiceKeys::key;
    }
    return false;
}

} // namespace Corvick::Voice
