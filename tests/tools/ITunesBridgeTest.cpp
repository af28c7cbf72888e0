/*
 * Checks that the script for adding a file to iTunes keeps the path inside one string literal, and
 * that the bridge compiles and then runs that script. The script is read back by a small parser,
 * so the quoting is judged by what it means. A recording runner with preset outcomes fixes the
 * order of the steps, and Log::Capture holds the logged lines for comparison with the exact
 * expected text.
 */
#include "tools/ITunesBridge.h"

#include "platform/Log.h"
#include "platform/NoITunesScriptRunner.h"
#include "platform/ScriptRunner.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Reads the literal that follows "set thePath to " back the way the script language does: a backslash takes
// the next character as it is, an unescaped quote ends the text. Also hands back what follows the literal on
// its line.
bool parsePathLiteral(const QString& script, QString& text, QString& restOfLine) {
    const QString start = u"set thePath to \""_s;
    if (!script.startsWith(start))
        return false;
    qsizetype i = start.size();
    text.clear();
    for (; i < script.size(); ++i) {
        const QChar c = script[i];
        if (c == u'\\') {
            // The increment lands on the escaped character and the loop's own increment then
            // passes it, so an escaped quote never reaches the test for the closing one. A
            // backslash at the very end has nothing to escape and fails the parse.
            if (++i == script.size())
                return false;
            text += script[i];
        } else if (c == u'"') {
            break;
        } else {
            text += c;
        }
    }
    if (i == script.size())
        return false;
    restOfLine = script.mid(i + 1, script.indexOf(u'\n', i) - i - 1);
    return true;
}

TEST(ITunesBridge, PathStaysOneLiteralWhateverItHolds) {
    // An unescaped backslash at the end of a path would swallow the closing quote, and a bare
    // quote would let the words after it run as script. The %1 and %2 would be filled in if the
    // path went through a later arg() call.
    for (const QString& path : {u"/home/u/Music/Pelrin/Artist - Title.mp3"_s, u"/tmp/a \"quoted\" name.mp3"_s,
                                u"/tmp/back\\slash\\\".mp3"_s, u"/tmp/end\\"_s, u"/tmp/\" & quit & \".mp3"_s,
                                u"/tmp/%1 %2 é.mp3"_s}) {
        const QString script = ITunesBridge::addFileScript(path);
        QString text;
        QString rest;
        ASSERT_TRUE(parsePathLiteral(script, text, rest)) << script.toStdString();
        EXPECT_EQ(text, path);
        // Text left after the closing quote would mean that part of the path had slipped out of
        // the literal.
        EXPECT_TRUE(rest.isEmpty()) << rest.toStdString();
        EXPECT_TRUE(script.contains(u"tell application \"iTunes\"\n\tlaunch\n"_s));
        EXPECT_TRUE(script.contains(u"add theFile to playlist \"Library\" of source \"Library\""_s));
    }
}

// Entries with the same index in steps and sources belong to one call. Both outcomes start as
// success, so a test sets just the one that should fail.
class RecordingRunner : public ScriptRunner {
public:
    Outcome compile(const QString& source) override {
        steps.push_back(u"compile"_s);
        sources.push_back(source);
        return compileOutcome;
    }
    Outcome run(const QString& source) override {
        steps.push_back(u"run"_s);
        sources.push_back(source);
        return runOutcome;
    }
    Outcome compileOutcome{true, {}};
    Outcome runOutcome{true, {}};
    std::vector<QString> steps;
    std::vector<QString> sources;
};

QString compileLine(const QString& script, const QString& error) {
    return u"Could not compile AppleScipt!  Code:\n%1\n\n, errorinfo: %2"_s.arg(script, error);
}

QString executeLine(const QString& script, const QString& error) {
    return u"Could not execute AppleScipt!  Code:\n%1\n\n, errorinfo: %2"_s.arg(script, error);
}

TEST(ITunesBridge, FailedCompilationStillRuns) {
    // The %2 must survive in the log line too: arg(script, error) fills both places in one pass,
    // while chained arg() calls would put the error into the path.
    const QString path = u"/tmp/x %2.mp3"_s;
    const QString script = ITunesBridge::addFileScript(path);
    RecordingRunner runner;
    runner.compileOutcome = {false, u"syntax error"_s};
    Log::Capture log;
    // The result follows the run alone; the failed compilation leaves only its log line.
    EXPECT_TRUE(ITunesBridge::addFileToITunes(runner, path));
    EXPECT_EQ(runner.steps, (std::vector<QString>{u"compile"_s, u"run"_s}));
    EXPECT_EQ(runner.sources, (std::vector<QString>{script, script}));
    EXPECT_EQ(log.lines(), std::vector<QString>{compileLine(script, u"syntax error"_s)});
}

TEST(ITunesBridge, SuccessfulStepsLogNothingAndFailedRunIsReported) {
    RecordingRunner runner;
    Log::Capture log;
    EXPECT_TRUE(ITunesBridge::addFileToITunes(runner, u"/tmp/a.mp3"_s));
    EXPECT_TRUE(log.lines().empty());
    // The first call logged nothing, so the one line expected below comes from this second call.
    runner.runOutcome = {false, u"iTunes got an error"_s};
    EXPECT_FALSE(ITunesBridge::addFileToITunes(runner, u"/tmp/a.mp3"_s));
    EXPECT_EQ(log.lines(), std::vector<QString>{executeLine(ITunesBridge::addFileScript(u"/tmp/a.mp3"_s),
                                                            u"iTunes got an error"_s)});
}

TEST(ITunesBridge, DefaultRunnerReportsThatNoITunesIsReachable) {
    const auto runner = ScriptRunner::makeDefault();
    ASSERT_TRUE(runner);
    const QString path = u"/home/u/Music/Pelrin/a \"b\".mp3"_s;
    const QString script = ITunesBridge::addFileScript(path);
    const ScriptRunner::Outcome compiled = runner->compile(script);
    EXPECT_FALSE(compiled.success);
    EXPECT_FALSE(compiled.errorDescription.isEmpty());

    Log::Capture log;
    EXPECT_FALSE(ITunesBridge::addFileToITunes(*runner, path));
    const QString error = NoITunesScriptRunner::errorDescription();
    EXPECT_EQ(log.lines(), (std::vector<QString>{compileLine(script, error), executeLine(script, error)}));
}

} // namespace
