#pragma once

#include "platform/ScriptRunner.h"

// There is no iTunes application on Linux: every step fails with a description that says so, and nothing else
// happens.
class NoITunesScriptRunner : public ScriptRunner {
public:
    Outcome compile(const QString& source) override;
    Outcome run(const QString& source) override;

    static QString errorDescription();
};
