// What the agent tools print is outside input: one output line through both tools' line handlers,
// and the bytes as codex's final message through unfence.
#include "CorvickCore/Agent/Harness.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString line = QString::fromUtf8(bytes);
    const Corvick::Harness::OnEvent onEvent = [&](const Corvick::RunEvent &event) {
        if (event.text.size() > 4 * 2000 + 16)
            __builtin_trap(); // texts are cut to 2000 characters
    };
    std::optional<QJsonObject> result;
    Corvick::HarnessDetail::claudeLine(line, onEvent, result);
    std::optional<QString> lastError;
    Corvick::HarnessDetail::codexLine(line, onEvent, lastError);
    if (const std::optional<QByteArray> document = Corvick::Harness::unfence(bytes)) {
        if (document->isEmpty())
            __builtin_trap(); // a document is never empty
    }
    return 0;
}
