// Runs the renderer as a user does: a subprocess with its own stdout and stderr, optionally with
// stderr on a terminal (a pseudo-terminal) to see the progress bar.
#pragma once

#include <string>
#include <vector>

namespace orq::render_test {

struct ToolResult {
    int exitCode = -1;
    std::string out, err;
};

ToolResult runTool(const std::vector<std::string>& arguments, bool stderrOnTerminal = false);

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
