// Feeds arbitrary bytes to the note parser and checks the promises its callers rely on.
#include "VaultKit/MarkdownParser.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const VaultKit::ParsedNote note = VaultKit::MarkdownParser::parse(text, QStringLiteral("Folder/Fuzz.md"));
    if (note.title != QLatin1String("Fuzz"))
        std::abort();
    for (const VaultKit::ParsedPassage &passage : note.passages) {
        // Never empty, trimmed, and a heading exactly when the level says so.
        if (passage.text.isEmpty() || passage.text != passage.text.trimmed())
            std::abort();
        if (passage.level < 0 || passage.level > 6 || passage.heading.has_value() != (passage.level > 0))
            std::abort();
    }
    for (qsizetype i = 0; i < note.tags.size(); ++i) {
        if (note.tags[i] != note.tags[i].toLower() || (i > 0 && note.tags[i - 1].toUtf8() >= note.tags[i].toUtf8()))
            std::abort();
    }
    for (const VaultKit::WikiLink &link : note.links) {
        if (link.target.contains(QLatin1Char('|')) || link.target.contains(QLatin1Char('#')) ||
            link.target.contains(QLatin1Char(']')))
            std::abort();
    }
    return 0;
}
