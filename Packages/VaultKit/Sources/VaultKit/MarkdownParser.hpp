// Turns one Markdown note into its title, front matter, tags, aliases, wiki links and passages.
#pragma once

#include "VaultKit/Models.hpp"

namespace VaultKit {

// A pure function of its inputs; it never fails. Offsets and characters are UTF-16 based, after the
// text has been put in canonical composition (so "#café" typed with a combining accent stays whole).
class MarkdownParser
{
public:
    MarkdownParser() = delete;

    // `filename` may be a vault-relative path; the title is its last component without extension.
    [[nodiscard]] static ParsedNote parse(const QString &text, const QString &filename);

    // The front-matter steps, public so that the reader can be tested and fuzzed on its own.
    [[nodiscard]] static QString scalar(const QString &text);
    [[nodiscard]] static QStringList list(const QString &text);
    [[nodiscard]] static QStringList values(const Frontmatter &frontmatter, const QString &key);
};

} // namespace VaultKit
