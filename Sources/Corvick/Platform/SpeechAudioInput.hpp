// Where the recognizer's audio comes from, already turned into 16 kHz mono S16: the microphone
// through QAudioSource, or a WAV file (tests and the speech benchmark). An input is made and used
// on the speech thread only.
#pragma once

#include "Corvick/Platform/AudioConverter.hpp"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QAudioSource;
class QIODevice;

namespace Corvick {

class SpeechAudioInput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts delivering audio; an empty result means it runs, else the sentence for the owner.
    [[nodiscard]] virtual QString start() = 0;
    // Stops at once; nothing is delivered afterwards.
    virtual void stop() = 0;
    // Delivers what was captured but not delivered yet (the device's buffer), then stops.
    virtual void drain() { stop(); }

signals:
    // Samples at 16 kHz, mono.
    void audio(const std::vector<qint16> &samples);
    // The device went away or broke; capture has stopped.
    void lost(const QString &sentence);
    // There is no more audio (a file's end).
    void exhausted();
};

// The default audio input device.
class MicrophoneInput final : public SpeechAudioInput
{
    Q_OBJECT

public:
    explicit MicrophoneInput(QObject *parent = nullptr);
    ~MicrophoneInput() override;
    [[nodiscard]] QString start() override;
    void stop() override;
    void drain() override;

private:
    void read();

    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_device = nullptr;
    std::optional<AudioConverter> m_converter;
    std::vector<qint16> m_buffer;
};

// A RIFF WAVE file of 8, 16 or 32-bit integer or 32-bit float PCM, delivered as fast as the
// speech thread takes it, 1024 frames at a time, one chunk per turn of the thread's event loop.
class WavFileInput final : public SpeechAudioInput
{
    Q_OBJECT

public:
    static constexpr qsizetype chunkFrames = 1024;

    explicit WavFileInput(QString path, QObject *parent = nullptr);
    [[nodiscard]] QString start() override;
    void stop() override;
    void drain() override;

    // The file's samples at 16 kHz mono, or none when it is not a WAVE file this reads.
    [[nodiscard]] static std::optional<std::vector<qint16>> read(const QString &path);
    // The same from the file's bytes.
    [[nodiscard]] static std::optional<std::vector<qint16>> parse(const QByteArray &bytes);

private:
    void next();

    QString m_path;
    std::vector<qint16> m_samples;
    std::size_t m_at = 0;
    bool m_running = false;
};

} // namespace Corvick
