// One dictation's session on the speech thread, seen from the main thread.
#include "Corvick/Platform/LocalVoiceRecognizer.hpp"

namespace Corvick {

LocalVoiceRecognizer::LocalVoiceRecognizer(QObject *parent)
    : LocalVoiceRecognizer(
          SpeechService::shared(), [] { return std::make_unique<MicrophoneInput>(); }, parent)
{
}

LocalVoiceRecognizer::LocalVoiceRecognizer(SpeechService &service, SpeechService::InputFactory input, QObject *parent)
    : VoiceRecognizer(parent)
    , m_service(service)
    , m_input(std::move(input))
{
    // Reports of other sessions (an earlier dictation's late words) are not this one's.
    connect(&m_service, &SpeechService::event, this, [this](quint64 session, const VoiceEvent &e) {
        if (m_open && session == m_session)
            emit event(e);
    });
    connect(&m_service, &SpeechService::ended, this, [this](quint64 session) {
        if (m_open && session == m_session) {
            m_open = false;
            emit ended();
        }
    });
}

LocalVoiceRecognizer::~LocalVoiceRecognizer()
{
    if (m_open)
        m_service.stop(m_session);
}

void LocalVoiceRecognizer::start(const QString &locale, const QStringList &)
{
    if (m_open)
        m_service.stop(m_session);
    m_open = true;
    m_session = m_service.begin(locale, m_input);
}

void LocalVoiceRecognizer::endAudio()
{
    if (m_open)
        m_service.endAudio(m_session);
}

void LocalVoiceRecognizer::stop()
{
    if (!m_open)
        return;
    m_open = false;
    m_service.stop(m_session);
    emit ended();
}

} // namespace Corvick
