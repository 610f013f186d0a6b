#include "Corvick/UI/Kit/ProjectShortName.hpp"

#include "Foundation/Text.hpp"

#include <QTextBoundaryFinder>

namespace Corvick::Kit {

namespace {
// Upper-cases the first character of every word and lower-cases the rest, words as the Unicode
// word-boundary rules find them ("oak-street" gives "Oak-Street").
QString capitalisedWords(const QString &text)
{
    QString result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0) {
            end = text.size();
        }
        const QString piece = text.mid(start, end - start);
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            const QString head = Foundation::Text::graphemePrefix(piece, 1);
            result += head.toUpper() + piece.mid(head.size()).toLower();
        } else {
            result += piece.toLower();
        }
        start = end;
    }
    return result;
}
} // namespace

QString projectShortName(const std::optional<QString> &projectID, const QList<Project> &projects)
{
    if (!projectID) {
        return {};
    }
    const QString &id = *projectID;
    if (Foundation::Text::graphemeCount(id) <= 4) {
        return id.toUpper();
    }
    for (const Project &project : projects) {
        if (project.id == id) {
            return project.name;
        }
    }
    return capitalisedWords(id);
}

} // namespace Corvick::Kit
