// The policy library keeps its own canonical writer (it may not depend on the core); one table of
// vectors runs through both so their compact and slash-escaped forms cannot drift apart.
#include "CorvickCore/Support/Foundation.hpp"
#include "PolicyKit/Json.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(CanonicalJsonParity, PolicyWriterMatchesTheCoreWriter)
{
    const char *const vectors[] = {
        R"({"b":1,"a":{"d":[true,false,null],"c":"x/y"}})",
        R"({"😀":1,"é":2,"a":3,"Z":4,"\uff61":5,"":6})",
        R"(["q\"b\\s\b\f\n\r\t\u0001\u001f\u007f\u2028 ü 😀 </script>"])",
        R"([1.0,-2,0.5,-0.0,1e21,1.5e-7,123456789012,9007199254740993,-9223372036854775808,0.1,1e-300,1.7976931348623157e308])",
        R"({"nested":[[],{},[{"k/1":"v/2"}]],"n":null})",
        R"({"actions":["draft","send"],"project":"P/1","trigger":{"schedule":{"hour":9,"minute":30}}})",
    };
    for (const char *vector : vectors) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(vector, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << vector;
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        EXPECT_EQ(PolicyKit::Json::write(value), Corvick::Json::compact(value)) << vector;
        EXPECT_EQ(PolicyKit::Json::write(value, PolicyKit::Json::Slash::Escaped), Corvick::Json::store(value))
            << vector;
    }
}
