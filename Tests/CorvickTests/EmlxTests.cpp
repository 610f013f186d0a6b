// Mail's message files as tables of bytes: the count line, headers, parameters, multiparts,
// transfer encodings, character sets, HTML and the readable text of whole messages.
#include "Corvick/Readers/Emlx.hpp"

#include <QHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace EmlxTestsFile {
namespace {

using namespace Corvick;

std::optional<QByteArray> bytes(const char *text)
{
    return QByteArray(text);
}

// A multipart body of the given parts (each with its own headers) under `boundary`.
QByteArray multipartBody(const QByteArray &boundary, const QList<QByteArray> &parts)
{
    QByteArray out = "preamble\r\n";
    for (const QByteArray &part : parts)
        out += "--" + boundary + "\r\n" + part + "\r\n";
    return out + "--" + boundary + "--\r\nepilogue";
}

QByteArray multipartMessage(const char *type, const QByteArray &boundary, const QList<QByteArray> &parts)
{
    return QByteArray("Content-Type: ") + type + "; boundary=\"" + boundary + "\"\r\n\r\n" +
           multipartBody(boundary, parts);
}

const QByteArray kPlain = "Content-Type: text/plain; charset=utf-8\r\n\r\nPlain words";
const QByteArray kHtml = "Content-Type: text/html\r\n\r\n<b>Html</b> words";

// `levels` multiparts inside each other around one plain part, built from both ends at once.
QByteArray nested(int levels)
{
    QByteArray head;
    QByteArray tail;
    for (int level = levels - 1; level >= 0; --level) {
        const QByteArray boundary = "b" + QByteArray::number(level);
        head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n";
    }
    for (int level = 0; level < levels; ++level)
        tail += "\r\n--b" + QByteArray::number(level) + "--\r\n";
    return head + kPlain + tail;
}

// The reduction with all six steps as regular expressions, as a reference for small inputs.
QString referenceHtml(const QString &text)
{
    const auto option = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression hidden(QStringLiteral("(?is)<(style|script|head)[^>]*>.*?</\\1>"), option);
    static const QRegularExpression breaks(QStringLiteral("(?i)<br\\s*/?>|</(p|div|tr|li|h[1-6])>"), option);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"), option);
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"), option);
    static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n(\\s*\\n)+"), option);
    QString out = text;
    out.replace(hidden, QString());
    out.replace(breaks, QStringLiteral("\n"));
    out.replace(tags, QString());
    // The references are read in one pass: what one gives is never read again.
    static const QRegularExpression references(QStringLiteral("&(nbsp|amp|lt|gt|quot|#39|rsquo|ldquo|rdquo);"), option);
    static const QHash<QString, QString> replaced{{"nbsp", " "},  {"amp", "&"},    {"lt", "<"},
                                                  {"gt", ">"},    {"quot", "\""},  {"#39", "'"},
                                                  {"rsquo", "'"}, {"ldquo", "\""}, {"rdquo", "\""}};
    QString read;
    qsizetype copied = 0;
    for (auto it = references.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        read += out.mid(copied, match.capturedStart() - copied) + replaced.value(match.captured(1));
        copied = match.capturedEnd();
    }
    out = read + out.mid(copied);
    out.replace(blanks, QStringLiteral(" "));
    out.replace(blankLines, QStringLiteral("\n\n"));
    return out;
}

TEST(EmlxMessage, CountLineTable)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"exact count, trailer left out", "5\nHello<plist/>", bytes("Hello")},
        {"spaces and tabs around the count", " \t5 \t\nHello<plist/>", bytes("Hello")},
        {"signed count", "+2\nHello", bytes("He")},
        {"count beyond the end gives the rest", "100\nHi", bytes("Hi")},
        {"zero count", "0\nHello", bytes("")},
        {"letters in the count", "5a\nHello", std::nullopt},
        {"empty count line", "\nHello", std::nullopt},
        {"no line feed at all", "5", std::nullopt},
        {"negative count", "-1\nHello", std::nullopt},
        {"count beyond 64 bits", "9223372036854775808\nHello", std::nullopt},
        {"largest 64-bit count", "9223372036854775807\nHello", bytes("Hello")},
        {"carriage return is no space", "5\r\nHello", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::message(c.file), c.expected) << c.name;
}

TEST(EmlxSplit, HeadersAndBody)
{
    const Emlx::Split folded = Emlx::split("Subject: Roof\n\tleak  today\nX-Y: 1\nX-Y: 2\nContent-Type: text/plain\n"
                                           "content-type: text/html\nno colon here\n\nBody\n\nmore");
    EXPECT_EQ(folded.headers.value(QStringLiteral("subject")), QStringLiteral("Roof leak  today"));
    EXPECT_EQ(folded.headers.value(QStringLiteral("x-y")), QStringLiteral("2"));
    EXPECT_EQ(folded.headers.value(QStringLiteral("content-type")), QStringLiteral("text/html"));
    EXPECT_EQ(folded.headers.size(), 3);
    EXPECT_EQ(folded.body, QByteArray("Body\n\nmore"));

    // The earlier of the two blank-line forms ends the headers; CRLF lines read like LF ones.
    const Emlx::Split crlf = Emlx::split("A: 1\r\nB:  two \r\n\r\nbody\n\nrest");
    EXPECT_EQ(crlf.headers.value(QStringLiteral("b")), QStringLiteral("two"));
    EXPECT_EQ(crlf.body, QByteArray("body\n\nrest"));

    // Names are lower-cased but not trimmed; a continuation before any header is a header line.
    const Emlx::Split odd = Emlx::split(" Lead: x\nName : y\n\n");
    EXPECT_EQ(odd.headers.value(QStringLiteral(" lead")), QStringLiteral("x"));
    EXPECT_EQ(odd.headers.value(QStringLiteral("name ")), QStringLiteral("y"));

    const Emlx::Split none = Emlx::split("Subject: no blank line\nstill headers");
    EXPECT_TRUE(none.headers.isEmpty());
    EXPECT_EQ(none.body, QByteArray("Subject: no blank line\nstill headers"));
}

TEST(EmlxParam, Table)
{
    struct Case
    {
        const char *value;
        const char *name;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"text/plain; CHARSET=\"ISO-8859-1\"", "charset", QStringLiteral("ISO-8859-1")},
        {"text/plain", "charset", std::nullopt},
        {"text/plain;", "charset", std::nullopt},
        {"multipart/mixed; boundary=\"----=_Part_1\"", "boundary", QStringLiteral("----=_Part_1")},
        {"multipart/mixed; boundary='AbC'", "boundary", QStringLiteral("AbC")},
        {"text/plain; format=flowed; charset=utf-8", "charset", QStringLiteral("utf-8")},
        {"text/plain; charset=", "charset", std::nullopt},
        {"text/plain;=charset=x", "charset", QStringLiteral("x")},
        {"text/plain; =charset=x", "charset", std::nullopt},
        {"text/plain; charset=a; charset=b", "charset", QStringLiteral("a")},
        {"text/plain; xcharset=a", "charset", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::param(QString::fromUtf8(c.value), QString::fromUtf8(c.name)), c.expected) << c.value;
}

TEST(EmlxMultipart, Table)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QList<QByteArray> expected;
    };
    const Case cases[] = {
        {"preamble and epilogue dropped",
         "pre\r\n--B\r\none\r\n--B\r\n\r\ntwo\r\n--B--\r\nafter",
         {"one\r\n", "two\r\n"}},
        {"unclosed last part dropped", "--B\nfirst\n--B\nsecond", {"first\n"}},
        {"delimiter inside a line", "x--B\nin--Bout", {"in"}},
        {"no delimiter", "plain text", {}},
        {"closing right away", "--B--\n", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::multipart(c.body, QStringLiteral("B")), c.expected) << c.name;
}

TEST(EmlxDecode, TransferEncodings)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *encoding;
        QByteArray expected;
    };
    const Case cases[] = {
        {"qp soft break", "Hel=\nlo", "quoted-printable", "Hello"},
        {"qp soft break with CRLF", "Hel=\r\nlo", "quoted-printable", "Hello"},
        {"qp soft break at the very end", "Hello=\n", "quoted-printable", "Hello"},
        {"qp hex in either case", "=C3=a9=3D", "quoted-printable", "\xC3\xA9="},
        {"qp equals before other bytes stays", "a=ZZb=4", "quoted-printable", "a=ZZb=4"},
        {"qp lone equals at the end stays", "a=", "quoted-printable", "a="},
        {"base64 over lines", "SGVs\r\nbG8g\nd29y bGQ=", "base64", "Hello world"},
        {"not base64 comes back", "Hello there!", "base64", "Hello there!"},
        {"base64 with equals inside comes back", "SG=sbG8=", "base64", "SG=sbG8="},
        {"unknown encoding unchanged", "=41", "8bit", "=41"},
        {"no encoding unchanged", "=41", "", "=41"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::decode(c.body, QString::fromUtf8(c.encoding)), c.expected) << c.name;
}

TEST(EmlxDecode, CharacterSets)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *charset;
        QString expected;
    };
    const Case cases[] = {
        {"utf-8", "caf\xC3\xA9", "UTF-8", QStringLiteral("café")},
        {"iso-8859-1", "caf\xE9", "iso-8859-1", QStringLiteral("café")},
        {"windows-1252 quotes", "\x93hi\x94", "windows-1252", QStringLiteral("“hi”")},
        // windows-1252 as the WHATWG Encoding Standard decodes it: the five bytes it leaves unassigned
        // (0x81 here) stand for the control characters of the same number, so every byte decodes.
        {"every windows-1252 byte decodes", "a\x81\xC3\xA9", "windows-1252", QStringLiteral("a\u0081\u00C3\u00A9")},
        {"a strict decode that fails falls back to UTF-8", "a\xFF\xC3\xA9", "shift_jis", QStringLiteral("a\uFFFDé")},
        {"unknown name reads as UTF-8", "caf\xC3\xA9", "x-no-such-set", QStringLiteral("café")},
        {"invalid UTF-8 replaced",
         "a\xFF"
         "b",
         "utf-8", QStringLiteral("a\uFFFDb")},
        // A suffix asking iconv to skip what it cannot convert is refused with the name.
        {"suffix in the name refused", "caf\xE9", "iso-8859-1//IGNORE", QStringLiteral("caf\uFFFD")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::decodeCharset(c.bytes, QString::fromUtf8(c.charset)), c.expected) << c.name;
}

TEST(EmlxHtml, ReducesToText)
{
    struct Case
    {
        const char *name;
        const char *html;
        QString expected;
    };
    const Case cases[] = {
        {"style, paragraphs and an entity",
         "<html><STYLE type=\"x\">p { color: red }</style><body><p>Tom &amp; Jerry</p><p>Second</p></body></html>",
         QStringLiteral("Tom & Jerry\nSecond\n")},
        {"head and script with contents", "<head><title>T</title></head><script>x()</script>Kept",
         QStringLiteral("Kept")},
        {"closing tag must match the opening one", "<style>a</script>b</style>c", QStringLiteral("c")},
        {"breaks and list items", "a<br>b<BR/>c<li>d</li>", QStringLiteral("a\nb\ncd\n")},
        {"entities in one pass", "&lt;b&gt; &quot;q&quot; &#39;s&rsquo; &ldquo;x&rdquo;&nbsp;y &amp;lt;",
         QStringLiteral("<b> \"q\" 's' \"x\" y &lt;")},
        // Character references as an HTML-only message from a mail client writes them (the
        // numeric and named references of the HTML standard).
        {"numeric and named references",
         "We&#8217;d like the caf&eacute; &ndash; Tuesday &#x2014; 10&#160;am &#150; ok",
         QStringLiteral("We\u2019d like the caf\u00e9 \u2013 Tuesday \u2014 10\u00a0am \u2013 ok")},
        {"unknown names and bare ampersands stay", "R&D &bogus; &#xZZ; AT&T",
         QStringLiteral("R&D &bogus; &#xZZ; AT&T")},
        {"runs of blanks and blank lines", "a \t  b\n \n\t\n\nc", QStringLiteral("a b\n\nc")},
        {"not trimmed", "  <p>x</p>", QStringLiteral(" x\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::html(QString::fromUtf8(c.html)), c.expected) << c.name;
}

TEST(EmlxPart, ReadableTextTable)
{
    const QByteArray attachment =
        "Content-Type: text/plain\r\nContent-Disposition: Attachment; filename=a.txt\r\n\r\nAttached";
    const QByteArray latin = "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\n"
                             "Content-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9 =\r\nopen\r\nnow";
    const QByteArray base64Html =
        "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        QByteArray("<p>Encoded</p>").toBase64();
    struct Case
    {
        const char *name;
        QByteArray message;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"plain alternative before HTML", multipartMessage("multipart/alternative", "alt", {kHtml, kPlain}),
         QStringLiteral("Plain words\n")},
        {"HTML alternative alone", multipartMessage("multipart/alternative", "alt", {kHtml}),
         QStringLiteral("Html words\r\n")},
        {"attachment passed over", multipartMessage("multipart/mixed", "mix", {attachment, kHtml}),
         QStringLiteral("Html words\r\n")},
        {"alternative inside mixed",
         multipartMessage("multipart/mixed", "outer",
                          {multipartMessage("multipart/alternative", "inner", {kHtml, kPlain}), attachment}),
         QStringLiteral("Plain words\n")},
        {"quoted-printable in Latin-1 with CRLF lines", latin, QStringLiteral("Café open\nnow")},
        {"base64 HTML", base64Html, QStringLiteral("Encoded\n")},
        // The WHATWG Encoding Standard maps the label iso-8859-1 to windows-1252, whose 0x80 to 0x9F
        // are quotes and dashes; senders on Windows label their text so.
        {"iso-8859-1 label carrying windows-1252 bytes",
         "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nWe\x92"
         "d like \x93the caf\xe9\x94 \x96 Tuesday\x85",
         QStringLiteral("We\u2019d like \u201cthe caf\u00e9\u201d \u2013 Tuesday\u2026")},
        {"us-ascii label carrying windows-1252 bytes",
         "Content-Type: text/plain; charset=US-ASCII\r\n\r\nit\x92"
         "s",
         QStringLiteral("it\u2019s")},
        // ... and the labels gb2312 and GBK to GBK (GB18030's decoder): U+9555 is in GBK, not in GB2312.
        {"gb2312 label with a character outside GB2312",
         "Content-Type: text/plain; charset=\"gb2312\"\r\n\r\n\xc4\xfa\xba\xc3\xa3\xac\xd6\xec\xe9\x46\xbb\xf9"
         "\xcd\xac\xd6\xbe",
         QStringLiteral("\u60a8\u597d\uff0c\u6731\u9555\u57fa\u540c\u5fd7")},
        {"no headers: plain UTF-8", "Just text\xC3\xA9", QStringLiteral("Just text\u00E9")},
        {"empty text part is present", "Content-Type: text/plain\n\n", QString()},
        {"other type gives nothing", "Content-Type: image/png\n\n\x89PNG", std::nullopt},
        {"multipart without boundary", "Content-Type: multipart/mixed\n\n--x\n\nhi\n--x--", std::nullopt},
        {"twenty nested multiparts", nested(20), QStringLiteral("Plain words\n")},
        {"twenty-one nested multiparts", nested(21), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::part(c.message), c.expected) << c.name;
}

// A mixed body as Apple Mail writes it (the "Apple-Mail-…" boundary and the folded "Content-Type:
// text/plain;\n\tcharset=…" of its messages in the linux-kernel archive; iPhone Mail sends a photo
// placed in the text as an inline image/jpeg part between two text parts): every text part is read
// in order, and a picture leaves its name where it was.
TEST(EmlxPart, MixedBodiesReadWhole)
{
    const QByteArray before =
        "Content-Type: text/plain;\r\n\tcharset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
        "The pipe under the sink is leaking again.\r\n";
    const QByteArray photo =
        "Content-Type: image/jpeg;\r\n\tname=IMG_0412.jpeg;\r\n\tx-apple-part-url=7E1B4A92-3C1E\r\n"
        "Content-Disposition: inline;\r\n\tfilename=IMG_0412.jpeg\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n/9j/4AAQSkZJRgABAQAASABIAAD/4QBMRXhpZgAA\r\n";
    const QByteArray after =
        "Content-Type: text/plain;\r\n\tcharset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        "\r\nIt gets worse when the dishwasher runs. Can someone come Thursday?=\r\n\r\n\r\nSent from my "
        "iPhone\r\n";
    const QByteArray unnamed = "Content-Type: image/png\r\n\r\niVBORw0KGgo=\r\n";
    const QByteArray patch = "Content-Type: application/octet-stream;\r\n\tname=fix.patch\r\n"
                             "Content-Disposition: attachment;\r\n\tfilename=fix.patch\r\n\r\ndiff\r\n";
    const QByteArray attachedText =
        "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\nAttached";
    struct Case
    {
        const char *name;
        QByteArray message;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"text, photo, text", multipartMessage("multipart/mixed", "Apple-Mail-2D4B2E5C", {before, photo, after}),
         QStringLiteral("The pipe under the sink is leaking again.\n[image: IMG_0412.jpeg]\nIt gets worse when the "
                        "dishwasher runs. Can someone come Thursday?\n\nSent from my iPhone\n\n")},
        {"a picture named by neither header", multipartMessage("multipart/mixed", "m", {before, unnamed}),
         QStringLiteral("The pipe under the sink is leaking again.\n[image]")},
        {"a photo alone", multipartMessage("multipart/mixed", "m", {photo}), QStringLiteral("[image: IMG_0412.jpeg]")},
        {"other attachments leave no mark",
         multipartMessage("multipart/mixed", "m", {before, patch, attachedText, after}),
         QStringLiteral("The pipe under the sink is leaking again.\nIt gets worse when the dishwasher runs. Can "
                        "someone come Thursday?\n\nSent from my iPhone\n\n")},
        {"one text part reads as before", multipartMessage("multipart/mixed", "m", {patch, kPlain}),
         QStringLiteral("Plain words\n")},
        // Only a mixed body is read whole: an alternative is one text in several forms.
        {"an alternative still gives one form",
         multipartMessage("multipart/alternative", "alt", {kPlain, "Content-Type: text/plain\r\n\r\nAgain"}),
         QStringLiteral("Plain words\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::part(c.message), c.expected) << c.name;
}

// format=flowed text (RFC 3676): a line ending in a space goes on in the next line, the space
// deleted when DelSp is yes (4.1, 4.2); space-stuffing is undone (4.4); a change of quote depth ends
// the paragraph (4.5); the signature separator "-- " never flows. The DelSp lines are Apple Mail's
// (two blanks at the end of each wrapped line, as in its linux-kernel posts).
TEST(EmlxPart, FlowedTextIsJoined)
{
    const auto plain = [](const char *parameters, const QByteArray &body) {
        return QByteArray("Content-Type: text/plain") + parameters + "\r\n\r\n" + body;
    };
    struct Case
    {
        const char *name;
        QByteArray message;
        QString expected;
    };
    const Case cases[] = {
        {"soft breaks joined, hard break kept",
         plain("; format=flowed",
               "Since I've only got a DVD drive on good ol' PATA, I thought I'd try \r\nAlan's latest driver.\r\n"
               "Thanks\r\n"),
         QStringLiteral("Since I've only got a DVD drive on good ol' PATA, I thought I'd try Alan's latest driver.\n"
                        "Thanks\n")},
        {"delsp=yes drops the flowing space",
         plain(";\r\n\tcharset=US-ASCII;\r\n\tdelsp=yes;\r\n\tformat=flowed",
               "Attached is a patch to fix this. AFAIK only ARM platforms presently  \r\nuse DS1WM.\r\n"),
         QStringLiteral("Attached is a patch to fix this. AFAIK only ARM platforms presently use DS1WM.\n")},
        {"delsp=yes joins words of a language without spaces",
         plain("; charset=utf-8; format=Flowed; DelSp=Yes", "\xe6\x97\xa5\xe6\x9c\xac \r\n\xe8\xaa\x9e\r\n"),
         QStringLiteral("\u65e5\u672c\u8a9e\n")},
        {"quote depth keeps its marks and ends a paragraph",
         plain("; format=flowed", ">> Can you come \r\n>> Tuesday?\r\n> Yes, \r\nNo.\r\n"),
         QStringLiteral(">> Can you come Tuesday?\n> Yes, \nNo.\n")},
        {"space-stuffing undone", plain("; format=flowed", " From the office \r\nto you.\r\n  indented\r\n"),
         QStringLiteral("From the office to you.\n indented\n")},
        {"signature separator never flows", plain("; format=flowed", "Regards \r\nSam\r\n-- \r\nSam Owner\r\n"),
         QStringLiteral("Regards Sam\n-- \nSam Owner\n")},
        {"fixed text keeps its breaks", plain("", "Line one \r\nline two\r\n"),
         QStringLiteral("Line one \nline two\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Emlx::part(c.message), std::optional<QString>(c.expected)) << c.name;
}

// Style, script and head elements are removed by a scan of their own; it must agree with the
// pattern on every arrangement of opening and closing tags.
TEST(EmlxHtml, AgreesWithThePatternsOnRandomTagSoup)
{
    const char *tokens[] = {"<style>", "</style>", "<STYLE a=1>",  "</Style>", "<script>", "</script>",
                            "<head>",  "</HEAD>",  "<stylesheet>", "<",        ">",        "x",
                            "\n",      " \n ",     "<p>",          "</p>",     "<br/>",    "&amp;lt;",
                            "<style",  "</style",  "<headline>"};
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> length(0, 30);
    std::uniform_int_distribution<int> pick(0, int(std::size(tokens)) - 1);
    for (int round = 0; round < 2000; ++round) {
        QString input;
        for (int n = length(random); n > 0; --n)
            input += QString::fromUtf8(tokens[pick(random)]);
        ASSERT_EQ(Emlx::html(input), referenceHtml(input)) << input.toStdString();
    }
}

// Message files are outside input: hostile shapes give nothing or replacement characters.
TEST(EmlxPart, HostileInputsEndQuietly)
{
    EXPECT_EQ(Emlx::part(nested(10'000)), std::nullopt);

    // An HTML part of 10 MB whose tags never close: reduced as far as the patterns reach, not lost.
    QByteArray open = "Content-Type: text/html\r\n\r\n";
    open.reserve(10 * 1024 * 1024 + 64);
    while (open.size() < 10 * 1024 * 1024)
        open += "<style><div><p>words ";
    const auto reduced = Emlx::part(open);
    ASSERT_TRUE(reduced.has_value());
    EXPECT_TRUE(reduced->contains(QLatin1String("words")));

    const QByteArray junk = QByteArray::fromHex("00ff10fe3a0d0a0d0a2d2dff00") + QByteArray(4096, '\xC3');
    const auto junkText = Emlx::part(junk);
    ASSERT_TRUE(junkText.has_value());
    EXPECT_TRUE(junkText->contains(QChar(0xFFFD)));

    // A truncated multipart (no closing delimiter) and a file cut inside its count.
    EXPECT_EQ(Emlx::part("Content-Type: multipart/mixed; boundary=cut\r\n\r\n--cut\r\n" + kPlain + " that never clo"),
              std::nullopt);
    EXPECT_EQ(Emlx::message("12"), std::nullopt);
}

} // namespace
} // namespace EmlxTestsFile
