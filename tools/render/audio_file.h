// Audio files through libsndfile: whole files read into planar float channels, and written to a
// temporary file in the target folder that replaces the target only once it is complete.
#pragma once

#include <cstddef>
#include <cstdio>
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

// The path that names stdin (as an input) or stdout (as an output).
inline bool isStandardStream(const std::filesystem::path& path) { return path == "-"; }

// An audio file (or "-", stdin) opened for reading: its header is checked (mono or stereo, a positive rate) before
// anything is decoded, so a caller can refuse a file on its rate or length without reading it.
// Every failure throws RenderError (kExitInput) naming the file by its role and the reason.
class AudioSource {
public:
    AudioSource(const std::filesystem::path& path, std::string role);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    double sampleRate() const { return rate; }
    int channels() const { return channelCount; }
    std::size_t frames() const { return frameCount; } // as the header says
    int format() const { return formatCode; }
    const std::string& role() const { return roleName; }
    const std::filesystem::path& path() const { return filePath; }

    // The length the header declares; more than frames() when the file ends early.
    std::size_t declaredFrames() const { return declared; }

    // Decodes the whole file straight into planar channels. A file that ends before the length its
    // header declares is an error, unless allowTruncated: then what is there is returned.
    Audio readAll(bool allowTruncated = false);

private:
    void open();

    std::filesystem::path filePath;
    std::string roleName;
    void* file = nullptr; // SNDFILE
    std::FILE* spooled = nullptr; // stdin copied to an unlinked file when it is a pipe
    std::size_t declared = 0;
    double rate = 0.0;
    int channelCount = 0;
    std::size_t frameCount = 0;
    int formatCode = 0;
};

// Opens and decodes a whole file (AudioSource::readAll).
Audio readAudio(const std::filesystem::path& path, const std::string& role);

// The file format of an output: the input's container and sample format unless container
// ("wav", "aiff", "flac", "ogg") or bits (16, 24, 32 = 32-bit float) say otherwise. Throws
// RenderError (kExitUsage) for a combination libsndfile cannot write.
int outputFormat(int inputFormat, const std::string& container, std::optional<int> bits, int channels);

// The container of a format ("wav", "aiff", "flac", "ogg", or another libsndfile name), and the
// container a file name's extension suggests (empty for an unknown extension).
std::string containerName(int format);
std::string containerOfExtension(const std::filesystem::path& path);

// Samples an integer format cannot hold (beyond full scale) and the largest magnitude.
struct Clipping {
    std::size_t samples = 0;
    double peak = 0.0;
};
bool holdsIntegers(int format);
Clipping measureClipping(const Audio& audio);

// Writes audio in format to path through a temporary file and a rename; throws RenderError
// (kExitOutput) and leaves nothing behind on failure. "-" writes to stdout: the file is made whole
// in an unlinked temporary file first (headers need their lengths), then copied.
void writeAudio(const std::filesystem::path& path, const Audio& audio, int format);

// Writes bytes the same way (state files, JSON; pictures go through TemporaryFile too).
void writeBytes(const std::filesystem::path& path, const void* data, std::size_t size);

// A new file next to target, created under an unpredictable name (mkostemp: never through a link
// or into a file someone else made) and written through its descriptor. commit() gives it the mode
// an existing target had, or else the one a new file gets under the umask, and renames it onto the
// target; without a commit the destructor removes it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target); // throws RenderError (kExitOutput)
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return fd; }
    const std::filesystem::path& path() const { return temporary; }
    void commit(); // throws RenderError (kExitOutput)

private:
    std::filesystem::path target, temporary;
    int fd = -1;
    bool committed = false;
};

// Writes all of size bytes to a descriptor; false on an error.
bool writeAll(int fd, const void* data, std::size_t size);

// Removes every temporary file still open (called on SIGINT/SIGTERM before exiting).
void removeTemporaryFiles() noexcept;

} // namespace orq::render
