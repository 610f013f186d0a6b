// What the agent tools print is outside input: one output line through both tools' line handlers,
// the bytes as codex's final message through unfence, and as the research agent's and the e-mail
// send's answers. The answer readers may refuse with Json::JsonError only; whatever they accept
// writes back to text that reads back the same.
#include "CorvickCore/Agent/Agent.hpp"
#include "CorvickCore/Agent/Harness.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <cstdlib>

namespace {

template <typename T> void roundTrip(const QByteArray &bytes)
{
    T answer;
    try {
        answer = T::fromJson(Corvick::Json::parseObject(bytes));
    } catch (const Corvick::Json::JsonError &) {
        return;
    }
    const QByteArray written = Corvick::Json::compact(answer.toJson());
    const T again = T::fromJson(Corvick::Json::parseObject(written));
    if (Corvick::Json::compact(again.toJson()) != written)
        std::abort();
}

} // namespace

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
    roundTrip<Corvick::Agent::Output>(bytes);
    roundTrip<Corvick::Agent::Sent>(bytes);
    return 0;
}
