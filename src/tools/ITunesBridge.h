#pragma once

#include <QString>

class ScriptRunner;

// Asks the iTunes application, started if needed, to add one file to its library.
class ITunesBridge {
public:
    // The script that adds the file at the POSIX path to the playlist "Library" of the source "Library". The
    // path is one quoted literal whatever characters it holds.
    static QString addFileScript(const QString& path);
    // The path as a quoted script literal, every double quote and backslash escaped.
    static QString quotedLiteral(const QString& text);

    // Compiles and then runs the script, running it even after a failed compilation; failures are written as
    // log lines only. Answers whether the run succeeded.
    static bool addFileToITunes(ScriptRunner& runner, const QString& path);
};
