/*
 * Chooses the runner whose steps all fail, handing ownership to the caller.
 */
#include "platform/ScriptRunner.h"

#include "platform/NoITunesScriptRunner.h"

std::unique_ptr<ScriptRunner> ScriptRunner::makeDefault() {
    return std::make_unique<NoITunesScriptRunner>();
}
