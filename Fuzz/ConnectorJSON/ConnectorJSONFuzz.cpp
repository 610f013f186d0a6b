// Fuzzes the JSON reader and writer and JSONPath: the first line is a path, the rest a document.
#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/JSON/JSONPath.hpp"
#include "ConnectorKit/JSON/JSONValue.hpp"

#include <cstdint>
#include <cstdlib>

using namespace ConnectorKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString pathText = QString::fromUtf8(newline < 0 ? QByteArray() : bytes.left(newline));
    const QByteArray document = newline < 0 ? bytes : bytes.mid(newline + 1);
    try {
        const JSONValue value = JSONValue::parse(document);
        // What we write we must read back as the same value.
        const JSONValue again = JSONValue::parse(value.toJson());
        if (!(again == value) && value.toJson() != again.toJson())
            abort();
        (void)value.text();
        try {
            const JSONPath path(pathText);
            for (const JSONValue &found : path.values(value))
                (void)found.text();
        } catch (const ConnectorError &) {
        }
    } catch (const ConnectorError &) {
    }
    return 0;
}
