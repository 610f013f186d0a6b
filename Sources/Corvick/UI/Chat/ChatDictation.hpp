// What the chat panel and the palette ask of the dictation controller: finish the words in a
// field before acting on its text, and start listening into a field.
#pragma once

#include <QString>

#include <functional>

namespace Corvick::ChatUI {

struct ChatDictation
{
    // Ends dictation in `field` (committing its words unless `cancel`), then runs `then`; at once
    // when that field is not dictating.
    std::function<void(const QString &field, bool cancel, std::function<void()> then)> finish =
        [](const QString &, bool, std::function<void()> then) {
            if (then)
                then();
        };
    // Starts dictation into `field`; `commit` receives each finished piece of text, in order.
    std::function<void(const QString &field, std::function<void(const QString &)> commit)> start =
        [](const QString &, std::function<void(const QString &)>) {};
};

} // namespace Corvick::ChatUI
