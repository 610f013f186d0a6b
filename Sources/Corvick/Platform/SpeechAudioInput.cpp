// The microphone through QAudioSource and the WAV file input.
#include "Corvick/Platform/SpeechAudioInput.hpp"

#include "Corvick/Platform/VoiceLog.hpp"

#include <QAudioDevice>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace Corvick {
namespace {

const QString noMicrophone = QStringLiteral("No microphone is available.");

std::optional<AudioConverter::SampleType> sampleType(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return AudioConverter::SampleType::uint8;
    case QAudioFormat::Int16:
        return AudioConverter::SampleType::int16;
    case QAudioFormat::Int32:
        return AudioConverter::SampleType::int32;
    case QAudioFormat::Float:
        return AudioConverter::SampleType::float32;
    default:
        return std::nullopt;
    }
}

} // namespace

MicrophoneInput::MicrophoneInput(QObject *parent)
    : SpeechAudioInput(parent)
{
}

MicrophoneInput::~MicrophoneInput()
{
    stop();
}

QString MicrophoneInput::start()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return noMicrophone;
    QAudioFormat wanted;
    wanted.setSampleRate(AudioConverter::outputRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    const QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    const auto type = sampleType(format.sampleFormat());
    if (format.sampleRate() <= 0 || format.channelCount() <= 0 || !type)
        return noMicrophone;
    m_converter.emplace(AudioConverter::Format{format.sampleRate(), format.channelCount(), *type});
    if (!m_converter->valid())
        return noMicrophone;
    m_source = std::make_unique<QAudioSource>(device, format);
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
            qCWarning(voiceLog) << "the microphone stopped:" << m_source->error();
            stop();
            emit lost(noMicrophone);
        }
    });
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        qCWarning(voiceLog) << "the microphone did not start:" << m_source->error();
        stop();
        return noMicrophone;
    }
    connect(m_device, &QIODevice::readyRead, this, &MicrophoneInput::read);
    return {};
}

void MicrophoneInput::read()
{
    if (!m_device || !m_converter)
        return;
    const QByteArray bytes = m_device->readAll();
    m_buffer.clear();
    m_converter->convert(bytes, m_buffer);
    if (!m_buffer.empty())
        emit audio(m_buffer);
}

void MicrophoneInput::drain()
{
    read();
    stop();
}

void MicrophoneInput::stop()
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = nullptr;
    if (m_source) {
        disconnect(m_source.get(), nullptr, this, nullptr);
        m_source->stop();
        m_source.reset();
    }
}

WavFileInput::WavFileInput(QString path, QObject *parent)
    : SpeechAudioInput(parent)
    , m_path(std::move(path))
{
}

std::optional<std::vector<qint16>> WavFileInput::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

std::optional<std::vector<qint16>> WavFileInput::parse(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<AudioConverter::Format> format;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        const qsizetype available = std::min<qsizetype>(qsizetype(size), bytes.size() - body);
        if (id == "fmt " && available >= 16) {
            const quint16 tag = qFromLittleEndian<quint16>(bytes.constData() + body);
            const quint16 channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + body + 4);
            const quint16 bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            std::optional<AudioConverter::SampleType> type;
            if (tag == 1 && bits == 8)
                type = AudioConverter::SampleType::uint8;
            else if (tag == 1 && bits == 16)
                type = AudioConverter::SampleType::int16;
            else if (tag == 1 && bits == 32)
                type = AudioConverter::SampleType::int32;
            else if (tag == 3 && bits == 32)
                type = AudioConverter::SampleType::float32;
            if (!type || rate > quint32(AudioConverter::maxRate))
                return std::nullopt;
            format = AudioConverter::Format{int(rate), int(channels), *type};
        } else if (id == "data") {
            if (!format)
                return std::nullopt;
            AudioConverter converter(*format);
            if (!converter.valid())
                return std::nullopt;
            std::vector<qint16> samples;
            converter.convert(QByteArrayView(bytes.constData() + body, available), samples);
            return samples;
        }
        // Chunks are padded to an even size.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

QString WavFileInput::start()
{
    auto samples = read(m_path);
    if (!samples)
        return noMicrophone;
    m_samples = std::move(*samples);
    m_at = 0;
    m_running = true;
    QTimer::singleShot(0, this, &WavFileInput::next);
    return {};
}

void WavFileInput::next()
{
    if (!m_running)
        return;
    if (m_at >= m_samples.size()) {
        m_running = false;
        emit exhausted();
        return;
    }
    const std::size_t count = std::min<std::size_t>(chunkFrames, m_samples.size() - m_at);
    const std::vector<qint16> chunk(m_samples.begin() + qsizetype(m_at), m_samples.begin() + qsizetype(m_at + count));
    m_at += count;
    emit audio(chunk);
    QTimer::singleShot(0, this, &WavFileInput::next);
}

void WavFileInput::drain()
{
    // What was delivered was heard; the rest of the file was not captured yet.
    stop();
}

void WavFileInput::stop()
{
    m_running = false;
}

} // namespace Corvick
