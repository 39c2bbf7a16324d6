#include "plugin/process_resources.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#include <winternl.h>
#endif

namespace orq::qelm::test_plugin {

#if defined(_WIN32)

namespace {

// Kernel handles: the system's count, or where that is not given, every handle value that names a
// live handle (handle values are multiples of 4).
long kernelHandles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
    return static_cast<long>(count);
  }
  long live = 0;
  // Handle values are handed out lowest first: a leak shows among the first few thousand.
  for (std::uintptr_t value = 4; value < (1u << 14); value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++live;
  }
  return live;
}

BOOL CALLBACK countChild(HWND, LPARAM count) {
  ++*reinterpret_cast<long*>(count);
  return TRUE;
}

BOOL CALLBACK countWindowAndChildren(HWND window, LPARAM count) {
  ++*reinterpret_cast<long*>(count);
  EnumChildWindows(window, &countChild, count);
  return TRUE;
}

}  // namespace

long gdiObjectsInHandleTable() {
  // The table's entry: object pointer (8 bytes), owner (4), unique (2), type (1), flags (1), user
  // pointer (8); a type of 0 marks a free entry. The table sits at offset 0xF8 of the 64-bit PEB.
  constexpr std::size_t kEntryBytes = 24;
  constexpr std::size_t kTypeOffset = 14;
  constexpr std::size_t kEntries = 0x10000;
  constexpr std::size_t kTableOffsetInPeb = 0xF8;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // GCC misreads the gs-relative read of the TEB
  const auto* peb = reinterpret_cast<const std::byte*>(NtCurrentTeb()->ProcessEnvironmentBlock);
#pragma GCC diagnostic pop
  if (peb == nullptr) return -1;
  const std::byte* table = nullptr;
  std::memcpy(&table, peb + kTableOffsetInPeb, sizeof table);
  if (table == nullptr) return -1;
  long live = 0;
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (table[i * kEntryBytes + kTypeOffset] != std::byte{0}) ++live;
  }
  return live;
}

ProcessResources countProcessResources(const std::filesystem::path&) {
  ProcessResources counts;
  counts.handles = kernelHandles();
  const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  counts.gdiObjects = gdi > 0 ? static_cast<long>(gdi) : gdiObjectsInHandleTable();
  long windows = 0;
  EnumThreadWindows(GetCurrentThreadId(), &countWindowAndChildren,
                    reinterpret_cast<LPARAM>(&windows));
  counts.windows = windows;
  return counts;
}

#else

namespace {

long entriesIn(const std::filesystem::path& folder) {
  std::error_code error;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

long mappingsOf(const std::filesystem::path& file) {
  if (file.empty()) return -1;
  std::error_code error;
  const std::string name = std::filesystem::weakly_canonical(file, error).string();
  std::ifstream maps("/proc/self/maps");
  long count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace

ProcessResources countProcessResources(const std::filesystem::path& mappedFile) {
  ProcessResources counts;
  counts.descriptors = entriesIn("/proc/self/fd");
  counts.threads = entriesIn("/proc/self/task");
  counts.fileMappings = mappingsOf(mappedFile);
  return counts;
}

#endif

std::string describe(const ProcessResources& r) {
  std::ostringstream text;
  text << "handles " << r.handles << ", GDI objects " << r.gdiObjects << ", windows " << r.windows
       << ", descriptors " << r.descriptors << ", threads " << r.threads << ", file mappings "
       << r.fileMappings;
  return text.str();
}

}  // namespace orq::qelm::test_plugin
