// The notes of the vault benchmark, shared with the benchmarks that need an indexed vault: a
// deterministic vault of folders of notes with front matter, headings, links and tags.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <random>

namespace BenchSupport {

inline const char *const vocabulary[] = {
    "roof",     "invoice",  "tenant",   "lease",    "plumber",  "faucet",  "budget",   "deposit", "inspection",
    "contract", "estimate", "schedule", "kitchen",  "window",   "repair",  "paint",    "permit",  "electric",
    "garden",   "meeting",  "payment",  "reminder", "supplier", "quote",   "warranty", "boiler",  "gutter",
    "driveway", "landlord", "property", "renewal",  "notice",   "owner",   "vendor",   "deliver", "install",
    "measure",  "carpet",   "ceiling",  "drywall",  "fence",    "heating", "cooling",  "storage", "parking",
    "elevator", "laundry",  "balcony",  "mailbox",  "keys",     "alarm",   "sensor",   "leak",    "mold",
    "pest",     "trash",    "recycle",  "snow",     "lawn",     "tree",    "light",    "door",    "lock",
    "floor",    "tile",     "grout",    "sink",     "toilet",   "shower",  "vent",     "filter",  "duct"};
inline constexpr int vocabularySize = int(sizeof vocabulary / sizeof *vocabulary);

// A deterministic vault: folders of notes with front matter, headings, links and tags.
inline QStringList generateVault(const QString &root, int notes)
{
    std::mt19937 random(20240501);
    const auto word = [&] { return vocabulary[random() % vocabularySize]; };
    QStringList files;
    for (int i = 0; i < notes; ++i) {
        const QString relative = QStringLiteral("Area %1/Note %2.md").arg(i % 50).arg(i);
        QByteArray text = "---\naliases: [Alias " + QByteArray::number(i) + "]\ntags: [" + word() + ", area/" +
                          QByteArray::number(i % 50) + "]\n---\n";
        const int sections = 4 + int(random() % 4);
        for (int s = 0; s < sections; ++s) {
            text += "## " + QByteArray(word()) + " " + QByteArray(word()) + "\n";
            const int paragraphs = 2 + int(random() % 2);
            for (int p = 0; p < paragraphs; ++p) {
                for (int w = 0; w < 40; ++w) {
                    text += word();
                    text += ' ';
                }
                text += "see [[Note " + QByteArray::number(random() % notes) + "]] #" + word() + "\n\n";
            }
        }
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        files.append(path);
    }
    return files;
}

} // namespace BenchSupport
