// The speech thread. It owns the decoders (each language's loaded once, on first use; a failed
// load is not kept and is tried again next time) and the audio input of the running dictation,
// and turns audio into recognizer events. Each dictation is a numbered session; everything the
// thread reports carries the number, so a late report of an earlier session is recognisable.
#pragma once

#include "Corvick/Platform/SpeechAudioInput.hpp"
#include "Corvick/Platform/VoiceRecognizer.hpp"

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace Corvick {

class SpeechDecoder;
class SpeechWorker;

class SpeechService : public QObject
{
    Q_OBJECT

public:
    // Makes a session's audio input; called on the speech thread.
    using InputFactory = std::function<std::unique_ptr<SpeechAudioInput>()>;

    explicit SpeechService(QString modelFolder, QObject *parent = nullptr);
    ~SpeechService() override;

    // The program's speech thread, made on first use and shut down when the application quits.
    [[nodiscard]] static SpeechService &shared();

    // Starts a session in `locale` (a locale name; "C" and "POSIX" are English) and returns its
    // number. Reports `status ""` then `ready` once audio runs, or one `failed`.
    quint64 begin(const QString &locale, InputFactory input);
    // Stops taking audio; what was heard is delivered, then the session ends.
    void endAudio(quint64 session);
    // Stops the session at once, reporting nothing more.
    void stop(quint64 session);
    // Stops capture and joins the speech thread, waiting at most `bound`; true when it ended.
    bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(3));

    // Runs `work` on the speech thread with the decoder of `locale` (loaded if needed; none when
    // it cannot be), and returns when it is done. For measuring the bare decoder.
    void withDecoder(const QString &locale, const std::function<void(SpeechDecoder *)> &work);

signals:
    void event(quint64 session, const Corvick::VoiceEvent &event);
    void ended(quint64 session);

private:
    QThread m_thread;
    SpeechWorker *m_worker;
    std::atomic<quint64> m_next{0};
};

} // namespace Corvick
