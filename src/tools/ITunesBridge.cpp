/*
 * Builds an AppleScript that has iTunes add one file, and runs it through a ScriptRunner. The path
 * enters the script through quotedLiteral, and the same script text is compiled, run and, on
 * failure, logged.
 */
#include "tools/ITunesBridge.h"

#include "platform/Log.h"
#include "platform/ScriptRunner.h"

using namespace Qt::StringLiterals;

QString ITunesBridge::quotedLiteral(const QString& text) {
    QString literal;
    literal.reserve(text.size() + 2);
    literal += u'"';
    for (const QChar c : text) {
        // Unescaped, either character would end or alter the literal: a"b\c becomes "a\"b\\c".
        if (c == u'"' || c == u'\\')
            literal += u'\\';
        literal += c;
    }
    literal += u'"';
    return literal;
}

QString ITunesBridge::addFileScript(const QString& path) {
    return u"set thePath to "_s + quotedLiteral(path) +
           u"\n"
           "set theFile to POSIX file thePath\n"
           "tell application \"iTunes\"\n"
           "\tlaunch\n"
           "\tadd theFile to playlist \"Library\" of source \"Library\"\n"
           "end tell\n"_s;
}

bool ITunesBridge::addFileToITunes(ScriptRunner& runner, const QString& path) {
    const QString script = addFileScript(path);
    const ScriptRunner::Outcome compiled = runner.compile(script);
    // Both values go into one arg call, so a %2 inside the script text is not taken for a
    // placeholder.
    if (!compiled.success)
        Log::write(u"Could not compile AppleScipt!  Code:\n%1\n\n, errorinfo: %2"_s.arg(
            script, compiled.errorDescription));
    const ScriptRunner::Outcome ran = runner.run(script);
    if (!ran.success)
        Log::write(u"Could not execute AppleScipt!  Code:\n%1\n\n, errorinfo: %2"_s.arg(
            script, ran.errorDescription));
    return ran.success;
}
