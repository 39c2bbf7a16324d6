#pragma once
// What a process holds of the system, counted by the process itself: on Windows its kernel
// handles, GDI objects and windows; on Linux its open file descriptors, threads and the mappings
// of a named file. Counts that a platform cannot give stay -1.
//
// Wine's GetGuiResources answers 0 for everything, so the GDI count falls back to the process's
// GDI handle table (the PEB's GdiSharedHandleTable, an entry per live object), and the handle
// count probes the handle values themselves.
#include <filesystem>
#include <string>

namespace orq::qelm::test_plugin {

struct ProcessResources {
  long handles = -1;       // Windows: kernel handles
  long gdiObjects = -1;    // Windows: GDI objects
  long windows = -1;       // Windows: windows of this thread, children included
  long descriptors = -1;   // Linux: open file descriptors
  long threads = -1;       // Linux: threads of the process
  long fileMappings = -1;  // Linux: mappings of the file given to countProcessResources

  bool operator==(const ProcessResources&) const = default;
};

// The counts now; `mappedFile` names the file whose mappings are counted (Linux).
ProcessResources countProcessResources(const std::filesystem::path& mappedFile = {});

std::string describe(const ProcessResources& resources);

#if defined(_WIN32)
// GDI objects counted in the process's GDI handle table, -1 when the table is not readable; the
// load/unload test checks it against objects it makes itself.
long gdiObjectsInHandleTable();
#endif

}  // namespace orq::qelm::test_plugin
