// The on-device recognizer: pocketsphinx on the speech thread, hearing the microphone (or any
// audio input it is given). It ignores recognition hints: pocketsphinx cannot use words without
// their pronunciations. Transcripts come lower-case and without punctuation.
#pragma once

#include "Corvick/Platform/SpeechService.hpp"
#include "Corvick/Platform/VoiceRecognizer.hpp"

namespace Corvick {

class LocalVoiceRecognizer final : public VoiceRecognizer
{
    Q_OBJECT

public:
    // Hears the default microphone through the program's speech thread.
    explicit LocalVoiceRecognizer(QObject *parent = nullptr);
    LocalVoiceRecognizer(SpeechService &service, SpeechService::InputFactory input, QObject *parent = nullptr);
    ~LocalVoiceRecognizer() override;

    void start(const QString &locale, const QStringList &vocabulary) override;
    void endAudio() override;
    void stop() override;

private:
    SpeechService &m_service;
    SpeechService::InputFactory m_input;
    quint64 m_session = 0;
    bool m_open = false;
};

} // namespace Corvick
