// Runs the tools as a user does: a subprocess with its own stdin, stdout and stderr, optionally with
// stderr on a terminal (a pseudo-terminal) to see the progress bar.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orq::render_test {

struct ToolResult {
    int exitCode = -1;
    std::string out, err;
    bool timedOut = false;
    long peakKilobytes = 0; // the child's peak resident memory
};

struct RunOptions {
    std::string program = ORQ_RENDER_TOOL;
    bool stderrOnTerminal = false;
    std::optional<std::string> input;     // fed to stdin; without it stdin is /dev/null
    double timeoutSeconds = 120.0;        // then the child is killed and timedOut set
    std::function<void(pid_t)> beforeStart; // runs once the child's pid is known, before it execs
    std::vector<std::string> environment; // extra NAME=value entries; ORQ_PLYVO_VST3 names the built bundle unless set here
};

ToolResult runTool(const std::vector<std::string>& arguments, bool stderrOnTerminal = false);
ToolResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options);

// A fresh folder under the system's temporary folder, removed by the destructor.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string path(const std::string& name) const { return root + "/" + name; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> files() const;

private:
    std::string root;
};

} // namespace orq::render_test
