// plyvo-make-presets TABLE OUTPUT_FOLDER: writes one .vstpreset per preset of the table (see
// presets/README.md) into the folder, replacing the .vstpreset files that were there. Any fault
// in the table is an error naming its line, and then nothing is written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "preset_file.h"
#include "preset_table.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plyvo-make-presets TABLE.md OUTPUT_FOLDER\n");
    return 2;
  }
  const fs::path table_path = argv[1];
  const fs::path folder = argv[2];
  std::ifstream table(table_path, std::ios::binary);
  if (!table) {
    std::fprintf(stderr, "plyvo-make-presets: cannot read %s\n", table_path.string().c_str());
    return 1;
  }
  std::ostringstream contents;
  contents << table.rdbuf();
  const std::string text = contents.str();

  std::vector<orq::presets::PresetDefinition> presets;
  std::string error;
  if (!orq::presets::read_preset_table(text, presets, error)) {
    std::fprintf(stderr, "%s: %s\n", table_path.string().c_str(), error.c_str());
    return 1;
  }
  // Every preset is made before anything is written: a fault leaves the folder as it was.
  std::vector<std::vector<char>> files(presets.size());
  for (std::size_t i = 0; i < presets.size(); ++i) {
    orq::qelm::RawState state{};
    if (!orq::presets::preset_state(presets[i], state, error) ||
        !orq::presets::vstpreset_bytes(state, presets[i].name, files[i])) {
      std::fprintf(stderr, "%s: %s\n", table_path.string().c_str(),
                   error.empty() ? ("cannot write \"" + presets[i].name + "\"").c_str()
                                 : error.c_str());
      return 1;
    }
  }

  std::error_code code;
  fs::create_directories(folder, code);
  if (code) {
    std::fprintf(stderr, "plyvo-make-presets: cannot create %s\n", folder.string().c_str());
    return 1;
  }
  // A preset renamed or dropped from the table must not linger in the folder.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".vstpreset") {
      fs::remove(entry.path(), code);
    }
  }
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const fs::path path = folder / (presets[i].name + ".vstpreset");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(files[i].data(), static_cast<std::streamsize>(files[i].size()));
    if (!out.flush()) {
      std::fprintf(stderr, "plyvo-make-presets: cannot write %s\n", path.string().c_str());
      return 1;
    }
  }
  std::printf("%zu factory presets in %s\n", presets.size(), folder.string().c_str());
  return 0;
}
