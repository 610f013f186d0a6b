// Feeds arbitrary request lines to the redirect check. A code comes back only for a GET of the
// callback path whose query holds exactly one "state", equal to the expected one, and exactly one
// non-empty "code" equal to the code returned; every refusal is one of the two errors it documents.
#include "CorvickCore/BasecampAuth/OAuthCallback.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString expected = QStringLiteral("8F0C-STATE");
    QString code;
    try {
        code = OAuthCallback::parse(line, expected);
    } catch (const SourceConnectorError &error) {
        if (error.kind() != SourceConnectorError::Kind::invalidResponse)
            abort();
        return 0;
    } catch (const CorvickError &error) {
        if (error.message() != QLatin1String("Basecamp login couldn't be verified. Connect again."))
            abort();
        return 0;
    }
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (code.isEmpty() || pieces.size() != 3 || pieces[0] != QLatin1String("GET"))
        abort();
    const QUrl target(pieces[1], QUrl::StrictMode);
    if (!target.isValid() || target.path(QUrl::FullyDecoded) != QLatin1String("/basecamp/callback"))
        abort();
    int states = 0;
    int codes = 0;
    for (const auto &[name, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("state")) {
            ++states;
            if (value != expected)
                abort();
        } else if (name == QLatin1String("code")) {
            ++codes;
            if (value != code)
                abort();
        }
    }
    if (states != 1 || codes != 1)
        abort();
    return 0;
}
