// Address normalisation and matching.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Address/AddressMatcher.hpp"

namespace AddressMatcherTestsFile {
namespace {

using namespace ConnectorKit;

Place place(const char *id, std::optional<QString> line1, std::optional<QString> full = {},
            std::optional<QString> unit = {})
{
    Place p;
    p.id = QString::fromLatin1(id);
    p.address.line1 = std::move(line1);
    p.address.full = std::move(full);
    p.address.unit = std::move(unit);
    return p;
}

QString matchIds(const QString &address, const QList<Place> &places)
{
    QStringList out;
    for (const auto &m : AddressMatcher::matches(address, places))
        out.append(QStringLiteral("%1:%2").arg(m.place.id).arg(m.score));
    return out.join(QLatin1Char(' '));
}

TEST(AddressNormalizer, Normalizes)
{
    const struct
    {
        const char *text;
        NormalizedAddress expected;
    } cases[] = {
        {"12 Elm Street Apt 4B, Springfield", {"12", {"elm", "st"}, "4b"}},
        {"12 Elm St #4B", {"12", {"elm", "st"}, "4b"}},
        {"12 Elm St B", {"12", {"elm", "st"}, "b"}},
        {"12 Elm St N", {"12", {"elm", "st", "n"}, std::nullopt}},
        {"12 B", {"12", {"b"}, std::nullopt}},
        {"Unit 5, 12 Elm St", {"", {}, "5"}},
        {"12 Elm St, Apt 4", {"12", {"elm", "st"}, "4"}},
        {"12 Elm St Suite", {"12", {"elm", "st"}, std::nullopt}},
        {"12-14 Elm St", {"12", {"14", "elm", "st"}, std::nullopt}},
        {"12 Caf\u00e9 St", {"12", {"caf", "st"}, std::nullopt}},
        {"12 North Elm Street", {"12", {"n", "elm", "st"}, std::nullopt}},
        {"12B Elm St", {"12b", {"elm", "st"}, std::nullopt}},
    };
    for (const auto &c : cases) {
        const NormalizedAddress got = AddressNormalizer::normalize(QString::fromUtf8(c.text));
        EXPECT_EQ(got, c.expected) << c.text << " -> " << got.number.toStdString() << " / "
                                   << got.street.join(',').toStdString() << " / "
                                   << got.unit.value_or("-").toStdString();
    }
    EXPECT_EQ(AddressNormalizer::normalize("12 North Elm Street"), AddressNormalizer::normalize("12 N Elm St"));
}

TEST(AddressMatcher, Matches)
{
    EXPECT_EQ(matchIds("12 Elm Avenue", {place("a", "12 Elm Street")}), QStringLiteral("a:1"));
    EXPECT_EQ(matchIds("12 Elm St", {place("a", "12 N Elm St")}), QString());
    // The 1.0 match comes first even when the 0.9 place is earlier.
    EXPECT_EQ(matchIds("12 Elm St", {place("apt", "12 Elm St Apt 2"), place("plain", "12 Elm St")}),
              QStringLiteral("plain:1 apt:0.9"));
    EXPECT_EQ(matchIds("12 Elm St Unit 2",
                       {place("a", "12 Elm St Apt 2"), place("b", "12 Elm St"), place("c", "12 Elm St Apt 3")}),
              QStringLiteral("a:1"));
    EXPECT_EQ(matchIds("12 Elm St #2", {place("field", "12 Elm St", {}, "Apt 2"), place("bare", "12 Elm St", {}, "2")}),
              QStringLiteral("bare:1"));
    EXPECT_EQ(matchIds("12 Elm St", {place("none", std::nullopt), place("empty", "", "12 Elm St"),
                                     place("full", std::nullopt, "12 Elm St, Springfield")}),
              QStringLiteral("full:1"));
    EXPECT_EQ(matchIds("12B Elm St", {place("a", "12 B Elm St")}), QString());
    EXPECT_EQ(matchIds("12 Elm St", {place("u", "12 Elm St", {}, "")}), QStringLiteral("u:0.9"));
    for (const char *target : {"Main St", "A12 Elm St", "12 St", "Unit 5, 12 Elm St"})
        EXPECT_EQ(matchIds(target, {place("a", "12 Elm St"), place("b", "Main St")}), QString()) << target;
}

} // namespace
} // namespace AddressMatcherTestsFile
