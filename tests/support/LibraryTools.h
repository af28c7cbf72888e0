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

// The player's data files as the tools list them: path ("A/B/name") → size for files, -1 for folders.
using DataListing = std::map<QString, qint64>;
// mtp-folders for the tree, mtp-files for the files in it.
DataListing mtpDataListing(const QString& directory);
// njb-files, whose folders are records named "." in their own folder.
DataListing njbDataListing(const QString& directory);

} // namespace LibraryTools
