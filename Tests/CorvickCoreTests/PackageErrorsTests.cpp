// Every package's failures share Foundation's error base: caught as `Foundation::Error`, each
// carries the sentence its callers always showed, and `what()` is the same text.
#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Runtime/Transport.hpp"
#include "Foundation/Error.hpp"
#include "PolicyKit/Json.hpp"
#include "PolicyKit/Vocabulary.hpp"
#include "VaultKit/Models.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace PackageErrorsTestsFile {
namespace {

TEST(PackageErrors, EachDerivesFromFoundationsErrorWithItsSentence)
{
    // Each failure is thrown inside a function, so it leaves with its own concrete type and meets
    // the base class only in the loop's catch.
    struct Case
    {
        const char *name;
        std::function<void()> raise;
        QString sentence;
    };
    // Some sentences are handed in and must come out unchanged. Others are built by the error:
    // http(503) gives "HTTP 503", and ENOENT with a path gives the path, a colon and the system's
    // text for that errno.
    const Case cases[] = {
        {"policy", [] { throw PolicyKit::PolicyError(PolicyKit::PolicyError::Code::TrustHoldRequired); },
         QStringLiteral("trust_hold_required")},
        {"policy json", [] { throw PolicyKit::Json::DecodingError(QStringLiteral("routines: expected an array")); },
         QStringLiteral("routines: expected an array")},
        {"connector invalid", [] { throw ConnectorKit::ConnectorError::invalid(QStringLiteral("Bad page")); },
         QStringLiteral("Bad page")},
        {"connector http", [] { throw ConnectorKit::ConnectorError::http(503); }, QStringLiteral("HTTP 503")},
        {"connector timeout", [] { throw ConnectorKit::ConnectorError::timeout(); },
         QStringLiteral("Request timed out")},
        {"cancelled", [] { throw ConnectorKit::Cancelled(); }, QStringLiteral("Cancelled")},
        {"exchange", [] { throw ConnectorKit::ExchangeError(QStringLiteral("Couldn't connect to server"), false); },
         QStringLiteral("Couldn't connect to server")},
        {"vault sqlite", [] { throw VaultKit::VaultError::sqlite(QStringLiteral("database is locked")); },
         QStringLiteral("database is locked")},
        {"vault kind", [] { throw VaultKit::VaultError(VaultKit::VaultError::Kind::NoteNotFound); },
         QStringLiteral("noteNotFound")},
        {"vault file", [] { throw VaultKit::VaultFileError(ENOENT, QStringLiteral("/notes/a.md")); },
         QStringLiteral("/notes/a.md: No such file or directory")},
        {"front matter", [] { throw VaultKit::FrontmatterDecodeError("Invalid number of keys found, expected one."); },
         QStringLiteral("Invalid number of keys found, expected one.")},
    };
    for (const Case &c : cases) {
        try {
            c.raise();
        } catch (const Foundation::Error &error) {
            // A failed check names its case and the loop goes on, so one wrong sentence does not
            // hide the next.
            EXPECT_EQ(error.message(), c.sentence) << c.name;
            // what() returns bytes, so the sentence is compared as UTF-8. The temporary byte array
            // lives until the comparison is done.
            EXPECT_STREQ(error.what(), c.sentence.toUtf8().constData()) << c.name;
            // Only the expected catch leaves the round here. An exception of another type,
            // swallowed below, and a function that throws nothing both go on to the failure after
            // the try.
            continue;
        } catch (...) {
        }
        ADD_FAILURE() << c.name << ": not a Foundation::Error";
    }
}

} // namespace
} // namespace PackageErrorsTestsFile
