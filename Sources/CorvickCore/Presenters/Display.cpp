// Display labels.
#include "CorvickCore/Presenters/Display.hpp"

#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <algorithm>

namespace Corvick::Display {

namespace {

// ASCII digits only: other numerals leave the text as written rather than mixing scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool hasLetter(const QString &text)
{
    // Converting to code points first lets a letter outside the basic plane, which a QString
    // stores as two surrogates, count as a letter; testing each QChar would miss it.
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.cbegin(), codePoints.cend(), [](uint c) { return QChar::isLetter(char32_t(c)); });
}

} // namespace

QString address(const QString &value)
{
    QString text = Text::trimSpacesAndTabs(value);
    // One pass in this order, with no return after a match: "phone:email:x" loses both prefixes,
    // while "email:phone:x" keeps "phone:".
    for (const QLatin1String prefix : {QLatin1String("phone:"), QLatin1String("email:"), QLatin1String("handle:")}) {
        if (text.startsWith(prefix))
            text.remove(0, prefix.size());
    }
    if (text.contains(u'@'))
        return text;
    // A phone number: ten digits, or eleven beginning with 1, among phone punctuation only. Only
    // its first eleven digits are kept, as more make it no phone number.
    char16_t digits[11];
    // The count keeps rising after the array is full. Twelve digits give 12, which the length test
    // turns down, so the view built at the end never reaches past the eleven stored characters.
    qsizetype count = 0;
    static const QString punctuation = QStringLiteral("+-() .");
    for (const QChar c : std::as_const(text)) {
        if (isDigit(c)) {
            if (count < 11)
                digits[count] = c.unicode();
            ++count;
        } else if (!punctuation.contains(c)) {
            return text;
        }
    }
    // `digits[0]` is read only once the count is known to be 11, so the array is never read before
    // it is filled.
    if (count != 10 && !(count == 11 && digits[0] == u'1'))
        return text;
    // Taking the last ten drops a leading 1: "+1 555 010 0123" counts eleven digits and is
    // formatted from 5550100123.
    return Fmt::phoneFromTenDigits(QStringView(digits, count).last(10));
}

QString recipient(const QString &value, const std::optional<QString> &contact)
{
    // A contact that is itself a bare number or an e-mail address is no name, so it is passed over
    // and the label comes from `value`.
    if (contact && hasLetter(*contact) && !contact->contains(u'@'))
        return *contact;
    return address(value);
}

QString sender(const QString &value)
{
    const QString lowered = value.toLower();
    if (lowered == QLatin1String("imessage") || lowered == QLatin1String("messages") || lowered == QLatin1String("sms"))
        return QStringLiteral("Your iMessage");
    if (value.isEmpty())
        return QStringLiteral("Sender needed");
    return address(value);
}

QString line(const QString &sender, const std::optional<QString> &lineId, const std::optional<QString> &lineName)
{
    // An unset `lineId` never equals a sender, not even an empty one, so a job without a line goes
    // on to the general label.
    if (lineId == sender && lineName && !lineName->isEmpty())
        return *lineName;
    // The namespace is spelled out because the parameter `sender` hides the function of that name.
    return Display::sender(sender);
}

QString author(const QString &value)
{
    if (value.isEmpty() || value == QLatin1String("Draft"))
        return QStringLiteral("Claude");
    return value;
}

} // namespace Corvick::Display
