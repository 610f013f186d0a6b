// Feeds arbitrary bytes to the front-matter reader, both as a note's front-matter block and as the
// stored JSON form, and checks that what the reader produces survives the stored form unchanged.
#include "VaultKit/MarkdownParser.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString block = QString::fromUtf8(bytes);
    const VaultKit::ParsedNote note = VaultKit::MarkdownParser::parse(
        QStringLiteral("---\n") + block + QStringLiteral("\n---\nbody"), QStringLiteral("F.md"));
    if (VaultKit::frontmatterFromJson(VaultKit::frontmatterJson(note.frontmatter)) != note.frontmatter)
        std::abort();
    (void)VaultKit::MarkdownParser::list(block);
    (void)VaultKit::MarkdownParser::scalar(block);
    try {
        const VaultKit::Frontmatter stored = VaultKit::frontmatterFromJson(bytes);
        if (VaultKit::frontmatterFromJson(VaultKit::frontmatterJson(stored)) != stored)
            std::abort();
    } catch (const VaultKit::FrontmatterDecodeError &) {
    }
    return 0;
}
