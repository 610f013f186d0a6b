// Downmix, anti-alias filter and resampling to 16 kHz mono S16.
#include "Corvick/Platform/AudioConverter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Corvick {

double AudioConverter::Biquad::run(double x)
{
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

AudioConverter::AudioConverter(Format input)
    : m_in(input)
{
    m_valid = input.rate >= minRate && input.rate <= maxRate && input.channels >= 1 && input.channels <= maxChannels;
    if (!m_valid)
        return;
    m_frameBytes = bytesPerSample(input.type) * input.channels;
    m_step = double(input.rate) / outputRate;
    // Above 16 kHz, two Butterworth sections (4th order) at 0.45 of the output rate keep what
    // the resampler would fold back out of the speech band.
    m_filter = input.rate > outputRate;
    if (m_filter) {
        const double w = 2 * std::numbers::pi * (0.45 * outputRate) / input.rate;
        const double cosw = std::cos(w);
        // The two sections' quality factors of a 4th-order Butterworth filter.
        const std::array<double, 2> q{0.54119610, 1.30656296};
        for (std::size_t i = 0; i < q.size(); ++i) {
            const double alpha = std::sin(w) / (2 * q[i]);
            const double a0 = 1 + alpha;
            Biquad &section = m_lowPass[i];
            section.b0 = (1 - cosw) / 2 / a0;
            section.b1 = (1 - cosw) / a0;
            section.b2 = (1 - cosw) / 2 / a0;
            section.a1 = -2 * cosw / a0;
            section.a2 = (1 - alpha) / a0;
        }
    }
}

int AudioConverter::bytesPerSample(SampleType type)
{
    switch (type) {
    case SampleType::uint8:
        return 1;
    case SampleType::int16:
        return 2;
    case SampleType::int32:
    case SampleType::float32:
        return 4;
    }
    return 2;
}

bool AudioConverter::passThrough() const
{
    return m_valid && m_in.rate == outputRate && m_in.channels == 1 && m_in.type == SampleType::int16;
}

double AudioConverter::read(const char *frame, int channel) const
{
    const char *at = frame + channel * bytesPerSample(m_in.type);
    switch (m_in.type) {
    case SampleType::uint8:
        return (double(quint8(*at)) - 128.0) / 128.0;
    case SampleType::int16: {
        qint16 v;
        std::memcpy(&v, at, sizeof v);
        return v / 32768.0;
    }
    case SampleType::int32: {
        qint32 v;
        std::memcpy(&v, at, sizeof v);
        return v / 2147483648.0;
    }
    case SampleType::float32: {
        float v;
        std::memcpy(&v, at, sizeof v);
        // Captured floats may be out of range, and outside data may hold NaN or infinities.
        return std::isfinite(v) ? std::clamp(double(v), -1.0, 1.0) : 0.0;
    }
    }
    return 0;
}

void AudioConverter::convert(QByteArrayView bytes, std::vector<qint16> &out)
{
    if (!m_valid || bytes.isEmpty())
        return;
    if (passThrough() && m_carry.isEmpty() && bytes.size() % 2 == 0) {
        const std::size_t start = out.size();
        out.resize(start + std::size_t(bytes.size() / 2));
        std::memcpy(out.data() + start, bytes.data(), std::size_t(bytes.size()));
        return;
    }
    QByteArray joined;
    QByteArrayView data = bytes;
    if (!m_carry.isEmpty()) {
        joined = m_carry + bytes.toByteArray();
        m_carry.clear();
        data = joined;
    }
    const qsizetype frames = data.size() / m_frameBytes;
    out.reserve(out.size() + std::size_t(double(frames) / m_step) + 2);
    // Audio already in the output format keeps its samples exactly, as the whole-buffer copy above
    // does, wherever the buffers were cut.
    const bool copy = passThrough();
    for (qsizetype f = 0; f < frames; ++f) {
        const char *frame = data.data() + f * m_frameBytes;
        if (copy) {
            qint16 sample;
            std::memcpy(&sample, frame, sizeof sample);
            out.push_back(sample);
            continue;
        }
        double sum = 0;
        for (int c = 0; c < m_in.channels; ++c)
            sum += read(frame, c);
        push(sum / m_in.channels, out);
    }
    const qsizetype used = frames * m_frameBytes;
    if (used < data.size())
        m_carry = data.sliced(used).toByteArray();
}

void AudioConverter::push(double sample, std::vector<qint16> &out)
{
    if (m_filter) {
        for (Biquad &section : m_lowPass)
            sample = section.run(sample);
    }
    // Output instants between the previous input sample (at -1) and this one (at 0).
    while (m_next <= 0) {
        const double fraction = 1 + m_next;
        const double value = m_previous + (sample - m_previous) * fraction;
        out.push_back(qint16(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0)));
        m_next += m_step;
    }
    m_next -= 1;
    m_previous = sample;
}

} // namespace Corvick
