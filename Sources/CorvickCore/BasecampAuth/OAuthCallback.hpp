// The strict reader of the browser's redirect to the loopback listener: one GET of the callback path
// carrying exactly one state equal to the expected one and exactly one non-empty code.
#pragma once

#include <QString>

namespace Corvick::OAuthCallback {

inline constexpr char16_t callbackPath[] = u"/basecamp/callback";

// The authorization code of the request line (method, target, version; no line end). Throws
// SourceConnectorError invalidResponse for a line that is not a GET of the callback path, and
// CorvickError "Basecamp login couldn't be verified. Connect again." when the state or the code
// does not check out.
[[nodiscard]] QString parse(const QString &requestLine, const QString &expectedState);

} // namespace Corvick::OAuthCallback
