// Links of the corvick: scheme that take the owner to one job, person, project, routine or run.
#pragma once

#include <QString>
#include <optional>

namespace Corvick {

struct DeepLink
{
    enum class Kind { loop, person, project, routine, run };

    Kind kind = Kind::loop;
    QString id;

    // Links arrive from outside the program: only "corvick://<word>/<escaped id>" with no user,
    // port, query or fragment is accepted; escapes must be well formed and decode to UTF-8.
    [[nodiscard]] static std::optional<DeepLink> parse(const QString &url);
    // "corvick://<word>/" and the identifier with everything but letters, marks and numbers
    // escaped as upper-case %XX of its UTF-8 bytes.
    [[nodiscard]] QString url() const;

    friend bool operator==(const DeepLink &, const DeepLink &) = default;
};

} // namespace Corvick
