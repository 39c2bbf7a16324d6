// The one failure the renderer reports: a message for the user and the exit code that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace orq::render {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,     // anything not listed below
    kExitUsage = 2,       // command line, parameter title or value text
    kExitInput = 3,       // input, sidechain, state or preset file
    kExitOutput = 4,      // an output path that cannot be written
    kExitPlugin = 5,      // the module, its factory, or a call the plug-in refused
    kExitSomeFailed = 6,  // a batch in which some files failed (the others are written)
};

class RenderError : public std::runtime_error {
public:
    RenderError(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
    int code() const { return exitCode; }

private:
    int exitCode;
};

} // namespace orq::render
