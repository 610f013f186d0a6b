// How a control that consumes a dictation field's text waits for the field's last words: the
// dictation controller finishes the field (or cancels it) and then runs the continuation, at once
// when the field is not being dictated.
#pragma once

#include <QString>

#include <functional>

namespace Corvick::Job {

using DictationFinish = std::function<void(const QString &field, bool cancel, std::function<void()> then)>;

// No dictation: the continuation runs at once.
[[nodiscard]] inline DictationFinish noDictation()
{
    return [](const QString &, bool, std::function<void()> then) { then(); };
}

} // namespace Corvick::Job
