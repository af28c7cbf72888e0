#pragma once

#include <QString>

#include <memory>

// Sends a script to the scripting bridge of another application (iTunes). Each step answers whether it worked
// and, when it did not, the runner's description of the error.
class ScriptRunner {
public:
    struct Outcome {
        bool success = false;
        QString errorDescription;
    };

    virtual ~ScriptRunner() = default;
    virtual Outcome compile(const QString& source) = 0;
    virtual Outcome run(const QString& source) = 0;

    // The runner of this system: on Linux there is no iTunes to reach.
    static std::unique_ptr<ScriptRunner> makeDefault();
};
