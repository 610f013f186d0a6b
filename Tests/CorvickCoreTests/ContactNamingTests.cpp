// Jobs still read by their sender's number take the name the address book now gives it.
#include "CorvickCore/People/ContactNaming.hpp"

#include <gtest/gtest.h>

namespace ContactNamingTestsFile {
namespace {

using namespace Corvick;

Loop job(const QString &id, const QString &contact, const QString &handle)
{
    Loop loop;
    loop.id = id;
    loop.contact = contact;
    loop.handle = handle;
    loop.source = Source::quo;
    return loop;
}

TEST(ContactNaming, JobsReadByTheirNumberTakeTheNameTheAddressBookGives)
{
    Loop group = job("group", "(555) 444-0000", "+15554440000");
    group.isGroup = true;
    Loop done = job("done", "(555) 123-0000", "+15551230000");
    done.status = Loop::Status::done;
    Loop meeting = job("meeting", "10:00", "+15551230000");
    meeting.source = Source::calendar;
    QList<Loop> loops = {job("dana", "(555) 123-0000", "+15551230000"),
                         job("again", "(555) 123-0000", "+15551230000"),
                         job("named", "Tina Tenant", "+15552223333"),
                         job("stranger", "(555) 999-0000", "+15559990000"),
                         job("address", "(555) 777-0000", "+15557770000"),
                         group,
                         done,
                         meeting};
    // Each handle asked once; named jobs, groups, closed jobs and meetings are not asked about.
    EXPECT_EQ(ContactNaming::unnamedHandles(loops), QStringList({"+15551230000", "+15559990000", "+15557770000"}));

    const QHash<QString, QString> names = {{"+15551230000", "Dana Reyes"},
                                           {"+15557770000", "dana@example.com"},
                                           {"+15552223333", "Someone Else"},
                                           {"+15554440000", "Group Name"}};
    EXPECT_TRUE(ContactNaming::apply(loops, names));
    const struct
    {
        const char *id;
        const char *contact;
    } cases[] = {
        {"dana", "Dana Reyes"},         {"again", "Dana Reyes"},       {"named", "Tina Tenant"},
        {"stranger", "(555) 999-0000"}, {"address", "(555) 777-0000"}, {"group", "(555) 444-0000"},
        {"done", "(555) 123-0000"},     {"meeting", "10:00"},
    };
    for (const auto &c : cases) {
        const auto found = std::find_if(loops.cbegin(), loops.cend(), [&](const Loop &l) { return l.id == c.id; });
        ASSERT_NE(found, loops.cend());
        EXPECT_EQ(found->contact, QString::fromUtf8(c.contact)) << c.id;
    }
    // Nothing left to name: nothing changes.
    EXPECT_FALSE(ContactNaming::apply(loops, names));
}

} // namespace
} // namespace ContactNamingTestsFile
