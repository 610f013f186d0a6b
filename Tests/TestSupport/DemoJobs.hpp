// The preview dataset's job identifiers in store order, as the in-process and the process tests
// both expect them.
#pragma once

#include <QStringList>

namespace CorvickTest {

// Builds the list once, on the first call, and hands out the same constant object from then on, so
// callers in different test sources compare against one sequence. The reference stays valid until
// the program ends, and callers need no copy.
inline const QStringList &previewJobIDs()
{
    // The position of an entry matters as much as its text: "emergency" is at index 0, "waiting0"
    // at 4, "done0" at 17 and the Basecamp entry last at 29. An entry added in the middle shifts
    // the index of those after it.
    static const QStringList ids = {"emergency",
                                    "draft0",
                                    "draft1",
                                    "draft2",
                                    "waiting0",
                                    "waiting1",
                                    "waiting2",
                                    "waiting3",
                                    "waiting4",
                                    "waiting5",
                                    "coming0",
                                    "coming1",
                                    "coming2",
                                    "coming3",
                                    "them0",
                                    "them1",
                                    "them2",
                                    "done0",
                                    "done1",
                                    "done2",
                                    "done3",
                                    "done4",
                                    "done5",
                                    "tamsel-renewal",
                                    "tamsel-history",
                                    "timed-text",
                                    "timed-email",
                                    "timed-promise",
                                    "slack:demo-team:demo-channel",
                                    "basecamp:123456:42:99"};
    return ids;
}

} // namespace CorvickTest
