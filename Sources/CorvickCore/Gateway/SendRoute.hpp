// Where a send request goes out, and whose words it carries when the check settled on nothing.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace Corvick {

enum class SendRoute { quo, messages, gmail, mailCompose, openInApp };

[[nodiscard]] QString toWord(SendRoute route);
[[nodiscard]] std::optional<SendRoute> sendRouteFromWord(QStringView word);

// Slack and Basecamp are always copy-and-open; any other "draft" is a Mail draft; e-mail goes
// through Gmail; a text through Messages only when its sender is "imessage", else the phone line.
[[nodiscard]] SendRoute routeOf(const SendRequest &request);

// The request's own provenance when it carries one (even an empty list); otherwise one entry: the
// conversation's messages or mail, else the agent's output or the owner's own words.
[[nodiscard]] QList<PolicyKit::ProvenanceEntry> provenanceOf(const SendRequest &request);

} // namespace Corvick
