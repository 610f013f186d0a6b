// The speech thread's worker: sessions over a decoder and an audio input.
#include "Corvick/Platform/SpeechService.hpp"

#include "Corvick/Platform/SpeechDecoder.hpp"
#include "Corvick/Platform/VoiceLog.hpp"
#include "Corvick/Platform/VoiceModels.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <cmath>
#include <map>

namespace Corvick {

// Lives on the speech thread; every member is touched only there.
class SpeechWorker : public QObject
{
    Q_OBJECT

public:
    explicit SpeechWorker(QString folder)
        : m_folder(std::move(folder))
    {
    }

    void begin(quint64 session, const QString &locale, const SpeechService::InputFactory &factory);
    void endAudio(quint64 session);
    void stop(quint64 session);
    void stopAll() { close(); }
    SpeechDecoder *decoder(const QString &locale);

signals:
    void event(quint64 session, const Corvick::VoiceEvent &event);
    void ended(quint64 session);

private:
    // One level report per this many samples at most: 15 a second of audio.
    static constexpr qint64 levelSamples = AudioConverter::outputRate / 15;

    void send(VoiceEvent::Kind kind, const QString &text = {}, float level = 0)
    {
        emit event(m_session, VoiceEvent{kind, text, level});
    }
    void hear(const std::vector<qint16> &samples);
    void finishInput();
    void close();

    QString m_folder;
    std::map<QString, std::unique_ptr<SpeechDecoder>> m_decoders;
    quint64 m_session = 0;
    SpeechDecoder *m_decoder = nullptr;
    std::unique_ptr<SpeechAudioInput> m_input;
    QString m_partial;
    bool m_speaking = false;
    qint64 m_heard = 0;
    qint64 m_lastLevel = -1;
};

SpeechDecoder *SpeechWorker::decoder(const QString &locale)
{
    const auto model = VoiceModels::forLocale(locale, VoiceModels::available(m_folder));
    if (!model)
        return nullptr;
    auto &slot = m_decoders[model->locale];
    if (!slot)
        slot = SpeechDecoder::load(*model);
    if (!slot) {
        // Not kept: the next dictation tries again.
        m_decoders.erase(model->locale);
        return nullptr;
    }
    return slot.get();
}

void SpeechWorker::begin(quint64 session, const QString &locale, const SpeechService::InputFactory &factory)
{
    close();
    m_session = session;
    if (!VoiceModels::forLocale(locale, VoiceModels::available(m_folder))) {
        send(VoiceEvent::Kind::failed,
             QStringLiteral("On-device speech is unavailable for this language. Choose another language in Settings."));
        return;
    }
    m_decoder = decoder(locale);
    if (!m_decoder) {
        send(VoiceEvent::Kind::failed, QStringLiteral("Speech recognition is unavailable for this language."));
        return;
    }
    m_input = factory();
    connect(m_input.get(), &SpeechAudioInput::audio, this, &SpeechWorker::hear);
    connect(m_input.get(), &SpeechAudioInput::exhausted, this, &SpeechWorker::finishInput);
    connect(m_input.get(), &SpeechAudioInput::lost, this, [this](const QString &sentence) {
        // The device is gone: release it now; the session stays open until it is stopped.
        if (m_input)
            m_input->stop();
        send(VoiceEvent::Kind::failed, sentence);
    });
    m_partial.clear();
    m_speaking = false;
    m_heard = 0;
    m_lastLevel = -1;
    m_decoder->startUtterance();
    const QString refused = m_input->start();
    if (!refused.isEmpty()) {
        m_input->stop();
        send(VoiceEvent::Kind::failed, refused);
        return;
    }
    send(VoiceEvent::Kind::status);
    send(VoiceEvent::Kind::ready);
}

void SpeechWorker::hear(const std::vector<qint16> &samples)
{
    if (!m_decoder || !m_input || samples.empty())
        return;
    m_heard += qint64(samples.size());
    if (m_lastLevel < 0 || m_heard - m_lastLevel >= levelSamples) {
        m_lastLevel = m_heard;
        double sum = 0;
        for (const qint16 s : samples) {
            const double v = s / 32768.0;
            sum += v * v;
        }
        const double rms = std::sqrt(sum / double(samples.size()));
        send(VoiceEvent::Kind::level, {}, float(std::min(1.0, rms * 12)));
    }
    m_decoder->process(samples.data(), samples.size());
    const bool speaking = m_decoder->inSpeech();
    if (speaking) {
        const QString heard = m_decoder->hypothesis();
        if (heard != m_partial) {
            m_partial = heard;
            send(VoiceEvent::Kind::partial, heard);
        }
    } else if (m_speaking) {
        // The end of an utterance: its final words, then listening goes on with a new one.
        m_decoder->endUtterance();
        send(VoiceEvent::Kind::final, m_decoder->hypothesis());
        m_partial.clear();
        m_decoder->startUtterance();
    }
    m_speaking = speaking;
}

void SpeechWorker::finishInput()
{
    if (!m_decoder) {
        close();
        emit ended(m_session);
        return;
    }
    if (m_input)
        m_input->drain();
    m_decoder->endUtterance();
    const QString heard = m_decoder->hypothesis();
    if (!heard.isEmpty() || !m_partial.isEmpty())
        send(VoiceEvent::Kind::final, heard);
    const quint64 session = m_session;
    close();
    emit ended(session);
}

void SpeechWorker::endAudio(quint64 session)
{
    if (session != m_session)
        return;
    finishInput();
}

void SpeechWorker::stop(quint64 session)
{
    if (session == m_session)
        close();
}

void SpeechWorker::close()
{
    if (m_input) {
        m_input->stop();
        disconnect(m_input.get(), nullptr, this, nullptr);
        // Later: this may run inside one of the input's own signals.
        m_input.release()->deleteLater();
    }
    if (m_decoder)
        m_decoder->endUtterance();
    m_decoder = nullptr;
    m_session = 0;
    m_partial.clear();
}

SpeechService::SpeechService(QString modelFolder, QObject *parent)
    : QObject(parent)
    , m_worker(new SpeechWorker(std::move(modelFolder)))
{
    qRegisterMetaType<Corvick::VoiceEvent>();
    m_thread.setObjectName(QStringLiteral("speech"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SpeechWorker::event, this, &SpeechService::event);
    connect(m_worker, &SpeechWorker::ended, this, &SpeechService::ended);
    m_thread.start();
}

SpeechService::~SpeechService()
{
    if (!shutdown()) {
        // Past the bound the thread is still decoding or loading: it must end before it goes.
        qCWarning(voiceLog) << "the speech thread did not stop in time";
        m_thread.wait();
    }
}

SpeechService &SpeechService::shared()
{
    static QPointer<SpeechService> instance;
    if (!instance) {
        Q_ASSERT(qApp);
        instance = new SpeechService(VoiceModels::defaultFolder(), qApp);
        connect(qApp, &QCoreApplication::aboutToQuit, instance, [] {
            if (instance)
                instance->shutdown();
        });
    }
    return *instance;
}

quint64 SpeechService::begin(const QString &locale, InputFactory input)
{
    const quint64 session = ++m_next;
    SpeechWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, session, locale, input = std::move(input)] { worker->begin(session, locale, input); },
        Qt::QueuedConnection);
    return session;
}

void SpeechService::endAudio(quint64 session)
{
    SpeechWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, session] { worker->endAudio(session); }, Qt::QueuedConnection);
}

void SpeechService::stop(quint64 session)
{
    SpeechWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, session] { worker->stop(session); }, Qt::QueuedConnection);
}

bool SpeechService::shutdown(std::chrono::milliseconds bound)
{
    if (!m_thread.isRunning())
        return true;
    SpeechWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->stopAll(); }, Qt::QueuedConnection);
    m_thread.quit();
    return m_thread.wait(QDeadlineTimer(bound));
}

void SpeechService::withDecoder(const QString &locale, const std::function<void(SpeechDecoder *)> &work)
{
    SpeechWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, &locale, &work] { work(worker->decoder(locale)); }, Qt::BlockingQueuedConnection);
}

} // namespace Corvick

#include "SpeechService.moc"
