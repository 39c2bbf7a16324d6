/*
 * Runs a program in a forked child and collects its output, exit code and peak memory. The child
 * waits on a pipe until the parent's beforeStart hook has returned, then redirects its streams and
 * execs. Standard output, and standard error when it is not on a terminal, go to files in a
 * scratch folder that are read after the child has been reaped. A pseudo-terminal is instead
 * drained while the child runs. One deadline covers both the draining and the waiting.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orq::render_test {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ToolResult runTool(const std::vector<std::string>& arguments, bool stderrOnTerminal)
{
    RunOptions options;
    options.stderrOnTerminal = stderrOnTerminal;
    return runProgram(arguments, options);
}

ToolResult runProgram(const std::vector<std::string>& arguments, const RunOptions& options)
{
    // Lives until the function returns, so the stream files are still there when they are read at
    // the end.
    ScratchFolder streams;
    const std::string outPath = streams.path("stdout"), errPath = streams.path("stderr"),
                      inPath = streams.path("stdin");
    if (options.input)
        std::ofstream(inPath, std::ios::binary) << *options.input;
    int terminal = -1, terminalPeer = -1;
    if (options.stderrOnTerminal && openpty(&terminal, &terminalPeer, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    int release[2];
    if (pipe(release) != 0)
        throw std::runtime_error("pipe failed");

    // Becomes the child's argv with the program first. execv does not search PATH, so the program
    // must be given as a path.
    std::vector<std::string> argv{options.program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The tool under test loads the plug-in built beside it, never one installed on the machine
    // (~/.vst3, /usr/lib/vst3); the tests of the search give the variable empty.
    std::string builtBundle = std::string("ORQ_PLYVO_VST3=") + ORQ_BUILT_BUNDLE;
    const pid_t child = fork();
    if (child == 0) {
        // Waits until the parent has done what it wanted with the pid.
        close(release[1]);
        char go = 0;
        // Blocks until the parent writes its byte, which holds back the exec while beforeStart
        // works with the pid.
        if (read(release[0], &go, 1) < 0)
            _exit(126);
        close(release[0]);
        const int in = open(options.input ? inPath.c_str() : "/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err =
            options.stderrOnTerminal ? terminalPeer : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // putenv keeps the pointer rather than a copy, so these strings must outlive the exec.
        // Entries from the options come later and replace the built bundle's value if they name
        // the same variable.
        putenv(builtBundle.data());
        for (const std::string& entry : options.environment)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> pointers;
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    close(release[0]);
    if (options.beforeStart)
        options.beforeStart(child);
    const char go = 1;
    if (write(release[1], &go, 1) != 1)
        throw std::runtime_error("cannot start the child");
    close(release[1]);

    ToolResult result;
    // The clock starts after beforeStart, so time spent in the hook does not count against the
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000.0));
    if (options.stderrOnTerminal) {
        // The parent's copy has to go, or the terminal would stay open after the child exits and
        // the read below would not report its end.
        close(terminalPeer);
        std::array<char, 4096> buffer{};
        for (;;) {
            pollfd watched{terminal, POLLIN, 0};
            // Waking every 100 ms lets a silent child be checked against the deadline.
            const int ready = poll(&watched, 1, 100);
            if (ready == 0) {
                if (std::chrono::steady_clock::now() > deadline)
                    break;
                continue;
            }
            const ssize_t n = read(terminal, buffer.data(), buffer.size());
            if (n <= 0)
                break; // EIO once the child has closed its side
            result.err.append(buffer.data(), static_cast<std::size_t>(n));
        }
        close(terminal);
    }
    int status = 0;
    for (;;) {
        rusage usage{};
        // wait4 reaps the child and reports its own resource usage, with ru_maxrss in kilobytes on
        // Linux. WNOHANG keeps the loop free to check the deadline.
        if (wait4(child, &status, WNOHANG, &usage) == child) {
            result.peakKilobytes = usage.ru_maxrss;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child so no zombie remains; peakKilobytes stays 0 on this path.
            waitpid(child, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Death by a signal is reported the way shells do: SIGKILL, signal 9, gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(outPath);
    if (!options.stderrOnTerminal)
        result.err = slurp(errPath);
    return result;
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "plyvo-render-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // A test may have made the folder read-only, which would stop its entries being removed. The
    // error code overloads keep failures from throwing out of the destructor.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root, ignored);
}

std::vector<std::string> ScratchFolder::files() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace orq::render_test
