// How a control that consumes a dictation field's text waits for the field's last words: the
// dictation controller finishes the field (or cancels it) and then runs the continuation, at once
// when the field is not being dictated.
#pragma once

#include "Corvick/UI/Voice/VoiceInput.hpp"

#include <QString>

#include <functional>

namespace Corvick::Job {

using DictationFinish = std::function<void(const QString &field, bool cancel, std::function<void()> then)>;

// The application's dictation controller: at once when the field is not being dictated.
[[nodiscard]] inline DictationFinish voiceDictation()
{
    return [](const QString &field, bool cancel, std::function<void()> then) {
        Voice::VoiceInput::shared().finish(field, cancel, std::move(then));
    };
}

} // namespace Corvick::Job
