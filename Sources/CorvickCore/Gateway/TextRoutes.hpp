// Where a text can leave this computer: a draft bound for Messages on a computer that can't send
// through it goes out on the owner's phone line instead, in the line's conversation with the same
// number.
#pragma once

#include <QMap>
#include <QString>

namespace Corvick {

class Store;

namespace TextRoutes {

// Moves the job's drafts still awaiting approval that would go out through Messages, each to one
// phone number, onto the phone line's conversation with that number (opened when the line has
// none yet) and makes that conversation the job's too, as its line when it has none, named as
// `knownLines` names it. The line is the one the store's threads name, else the first of
// `knownLines` (the lines a read listed, by identifier, with their names). Nothing moves when the
// phone line is off or no line is known. Returns whether a draft moved. Does not save.
bool moveOffMessages(Store &store, const QString &loopID, const QMap<QString, QString> &knownLines);

} // namespace TextRoutes
} // namespace Corvick
