// Several files in one run: each rendered into --out-dir under a name made from --name, by --jobs
// workers that each host their own plug-in instance. A line per file as it finishes, then a table;
// a failed file does not stop the others.
#pragma once

#include <filesystem>
#include <string>

#include "render_command.h"

namespace orq::render {

// The output name for an input: {name} is its stem, {ext} the extension of `container` ("wav",
// "aiff", "flac", "ogg") or else the input's own. Throws RenderError (kExitUsage) for another
// placeholder, or a name that is empty or names a folder.
std::string batchOutputName(const std::string& pattern, const std::filesystem::path& input,
                            const std::string& container);

// Returns kExitOk when every file was rendered, kExitSomeFailed when any failed; throws RenderError
// for a batch that cannot start (no folder, clashing names, options that name a single file).
int runBatch(const Options& options);

} // namespace orq::render
