#pragma once

// The libraries' own command-line clients (mtp-tracks, njb-playlists, …) run through pelrin-virtual-player
// against a saved store, so a test can compare what it did with what the libraries read back.
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace LibraryTools {

using Record = std::map<QString, QString>;

// Runs `command` against the store saved in `directory` under LANG=C.UTF-8 and returns what it printed; a
// tool that cannot start or does not finish within a minute is a test failure. `exitCode` gets the tool's
// exit code, or -1 when it did not exit normally.
QString run(const QString& directory, const QStringList& command, int* exitCode = nullptr);

// Splits a tool's output into records, each starting at a line that begins with `start`, fields "Name:
// value".
std::vector<Record> records(const QString& output, const QString& start);

const Record* recordWith(const std::vector<Record>& list, const QString& field, const QString& value);

} // namespace LibraryTools
