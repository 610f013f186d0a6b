// Hand-written scanners for the parser's hot patterns, each matching exactly what its regular
// expression would: wiki links "\[\[([^\]]+)\]\]", their removal "\[\[.*?\]\]" and hash tags
// "(?<![\p{L}\p{N}_/:#])#([\p{L}\p{N}_/-]+)". A whole-vault pass runs them on every body line,
// where regular-expression calls cost more than the rest of the parse.
#pragma once

#include <QString>
#include <QStringList>

namespace VaultKit::MarkdownScan {

// The inner texts of the wiki links of a line, left to right.
[[nodiscard]] QStringList wikiLinkInners(const QString &line);
// The line with every "[[" … shortest … "]]" removed.
[[nodiscard]] QString removeWikiLinks(const QString &line);
// The captures of the tag pattern, left to right.
[[nodiscard]] QStringList tagCaptures(const QString &line);

} // namespace VaultKit::MarkdownScan
