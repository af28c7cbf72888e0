/*
 * Both steps ignore the script text and answer failure with the same message, which callers can
 * also fetch without a runner.
 */
#include "platform/NoITunesScriptRunner.h"

using namespace Qt::StringLiterals;

QString NoITunesScriptRunner::errorDescription() {
    return u"No AppleScript runner on this system: iTunes cannot be reached"_s;
}

ScriptRunner::Outcome NoITunesScriptRunner::compile(const QString&) {
    return {false, errorDescription()};
}

ScriptRunner::Outcome NoITunesScriptRunner::run(const QString&) {
    return {false, errorDescription()};
}
