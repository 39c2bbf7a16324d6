// Audio files through libsndfile: whole files read into planar float channels, and written to a
// temporary file in the target folder that replaces the target only once it is complete.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orq::render {

struct Audio {
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels; // [channel][sample]
    int format = 0;                            // libsndfile container | sample format

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
    double seconds() const { return sampleRate > 0.0 ? static_cast<double>(frames()) / sampleRate : 0.0; }
};

// Throws RenderError (kExitInput) naming the file and the reason.
Audio readAudio(const std::filesystem::path& path, const std::string& role);

// The file format of an output: the input's container and sample format unless container
// ("wav", "aiff", "flac", "ogg") or bits (16, 24, 32 = 32-bit float) say otherwise. Throws
// RenderError (kExitUsage) for a combination libsndfile cannot write.
int outputFormat(int inputFormat, const std::string& container, std::optional<int> bits, int channels);

// The container of a format ("wav", "aiff", "flac", "ogg", or another libsndfile name), and the
// container a file name's extension suggests (empty for an unknown extension).
std::string containerName(int format);
std::string containerOfExtension(const std::filesystem::path& path);

// Writes audio in format to path through a temporary file and a rename; throws RenderError
// (kExitOutput) and leaves nothing behind on failure.
void writeAudio(const std::filesystem::path& path, const Audio& audio, int format);

// Writes bytes the same way (state files, JSON, pictures go through writeFileAtomically too).
void writeBytes(const std::filesystem::path& path, const void* data, std::size_t size);

// A temporary path next to target, removed by the destructor unless committed by a rename.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return temporary; }
    void commit(); // renames onto the target; throws RenderError (kExitOutput)

private:
    std::filesystem::path target, temporary;
    bool committed = false;
};

// Removes every temporary file still open (called on SIGINT/SIGTERM before exiting).
void removeTemporaryFiles() noexcept;

} // namespace orq::render
