// Writing a JSON string from text that is already UTF-8, for callers that hold large texts as bytes
// and would otherwise convert them to a QString only for the writer to convert them back.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace Foundation::Json {

// The same string `writeString` writes for the QString these bytes decode to, when they are
// valid UTF-8 (as every writer here produces): escapes as there, other bytes copied as they are.
void writeUtf8String(QByteArray &out, QByteArrayView utf8, bool escapeSlash = false);

} // namespace Foundation::Json
