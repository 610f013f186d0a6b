// The file that labels a data folder as demo data: its name, its bytes, and the test that reads it.
// Kept beside the store, which asks the same question of its own folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Corvick::DemoMarker {

// "demo-seed.json", directly inside the data folder.
[[nodiscard]] QString fileName();
// The kind a marker must carry, exactly.
[[nodiscard]] QString kind();
// The marker as seeding writes it: compact, no white space, no final line feed.
[[nodiscard]] QByteArray bytes();

// True when `bytes` decode as a JSON object whose every value is a string and whose "kind" is
// exactly the marker's kind. Anything else (other value types, other kinds, not an object) is false.
[[nodiscard]] bool matches(const QByteArray &bytes);
// The marker test of a folder: its marker file reads whole and matches. Never fails.
[[nodiscard]] bool isDemo(const QString &folder);

// What a folder's marker means for running it. Only seeding writes the file, so one that is there
// but cannot be read or is no marker (garbage, empty, a FIFO, another kind) was damaged: the folder
// stays demo data, so no real check, poll, model run or send starts in it, and `problem` says why.
struct Reading
{
    bool demo = false;
    std::optional<QString> problem;
};
[[nodiscard]] Reading inspect(const QString &folder);

// Writes the marker into `folder` (0600, atomically). Throws CorvickError.
void write(const QString &folder);

} // namespace Corvick::DemoMarker
