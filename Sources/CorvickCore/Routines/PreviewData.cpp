#include "CorvickCore/Routines/PreviewData.hpp"

namespace Corvick::PreviewData {

namespace {

// The sample tenant every fact row is about.
const QString kTenantID = QStringLiteral("preview-person-priya-shah");

FeatureItem row(const char *id, const char *group, const QString &title, const QString &detail, const QString &evidence,
                const char *state, const char *projectID = "", const QString &personID = QString())
{
    return FeatureItem{QString::fromUtf8(id),    QString::fromUtf8(group),     title,    detail,       evidence,
                       QString::fromUtf8(state), QString::fromUtf8(projectID), personID, std::nullopt, std::nullopt};
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

const QList<FeatureItem> &observations()
{
    static const QList<FeatureItem> rows{
        row("projects0", "Projects", text("Property Management Group"), QString(),
            text("212 messages \u00B7 PMG line, office mail \u00B7 18 places"), "accepted"),
        row("projects1", "Projects", text("Handyman Co."), QString(),
            text("164 messages \u00B7 HCO line \u00B7 61 leads"), "accepted"),
        row("projects2", "Projects", text("Personal"), QString(), text("48 emails \u00B7 3 clients"), "pending"),
        row("projects3", "Projects", text("Little League (Family)"), QString(),
            text("11 emails from coach.rivera@littleleague.example"), "pending"),
        row("people0", "People", text("Margaret Okafor"), text("Owner of 22 Oak Ave (PMG)"),
            text("Owner portal \u00B7 9 emails"), "pending"),
        row("people1", "People", text("Same person?"),
            text("(555) 014-2231 and Dana Whitfield both mention 18 Birch Lane"),
            text("Missed call + web form, 40 min apart"), "merge"),
        row("people2", "People", text("Luis Romero"), text("Garage Door Co., your usual garage door vendor"),
            text("7 work orders since June"), "pending"),
        row("facts0", "Facts", text("Lockouts after 8 PM: book the locksmith and charge the tenant the $95 fee."),
            QString(), text("You did this 4 times"), "pending"),
        row("facts1", "Facts", text("Priya Shah prefers texts after 5 PM on weekdays."), QString(),
            text("She replied after 5 PM 19 of 21 times"), "accepted"),
        row("facts2", "Facts", text("Quotes over $1,500 get a phone call before the written quote."), QString(),
            text("Seen in 6 of 7 large quotes"), "pending"),
        row("facts3", "Facts", text("Jenna Cole is your sister."), QString(), text("Contacts card"), "pending"),
    };
    return rows;
}

const QList<FeatureItem> &facts()
{
    static const QList<FeatureItem> rows{
        row("fact0", "Facts", text("Prefers texts after 5 PM on weekdays."), QString(),
            text("You approved \u00B7 Oct 14"), "accepted", "", kTenantID),
        row("fact1", "Facts", text("Her mother's house is the HCO job site, not her own."), QString(),
            text("You approved \u00B7 Oct 27"), "accepted", "hco", kTenantID),
        row("fact2", "Facts", text("Pays rent through the portal on the 1st."), QString(), text("Owner portal"),
            "accepted", "pmg", kTenantID),
        row("fact3", "Facts", text("Has a dog (mentioned in a July text)."), QString(),
            text("Scan \u00B7 not verified"), "pending", "pmg", kTenantID),
    };
    return rows;
}

const QList<FeatureItem> &routines()
{
    static const QList<FeatureItem> rows{
        row("proposed0", "Routines", text("Text new HCO web leads within 5 minutes"),
            text("Web form or missed call on the HCO line \u2192 text back from the HCO line with the scheduling link"),
            text("Seen in 23 past leads"), "Proposed", "hco"),
        row("proposed1", "Routines", text("Confirm vendor visits with the tenant"),
            text("A vendor books a time \u2192 text the tenant the window from the PMG line"),
            text("Seen in 17 past work orders"), "Proposed", "pmg"),
        row("proposed2", "Routines", text("Friday client status notes"),
            text("Fridays 3 PM \u2192 draft a short status email per Personal client"), text("Seen in 9 past Fridays"),
            "Proposed", "personal"),
        row("active0", "Routines", text("HCO quote follow-up after 2 days"), text("Approve each"),
            text("12 approved unedited"), "L1", "hco"),
        row("active1", "Routines", text("PMG maintenance intake"), text("Approve each"),
            text("31 approved \u00B7 4 edited"), "L1", "pmg"),
        row("active2", "Routines", text("Personal weekly status"), text("Batch"), text("8 batches approved"), "L2",
            "personal"),
        row("active3", "Routines", text("PMG owner monthly update"), text("Draft only"), text("Hard floor: money"),
            "L0", "pmg"),
        row("active4", "Routines", text("Family: school email digest"), text("Auto, 2-min hold"),
            text("Reads only, no sends"), "L3", "personal"),
    };
    return rows;
}

} // namespace Corvick::PreviewData
