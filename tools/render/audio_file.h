// Audio files through libsndfile, read and written a chunk at a time in planar float channels, so
// memory does not grow with a file's length. Outputs go to a temporary file in the target folder
// that replaces the target only once it is complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orq::render {

// A stretch of audio: a whole signal or one chunk of a stream.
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
    // showProgress: a "reading stdin" line while a pipe is copied, when that takes a while.
    AudioSource(const std::filesystem::path& path, std::string role, bool showProgress = false);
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

    // Decodes up to maxFrames more frames into chunk (resized to what was read); 0 at the end.
    std::size_t read(Audio& chunk, std::size_t maxFrames);
    std::size_t framesRead() const { return got; }

    // Once read() gave 0: a file that ended before the length its header declares, or with a
    // decoding error, is refused (RenderError, kExitInput) unless allowTruncated and something
    // was read.
    void checkComplete(bool allowTruncated) const;

    // The message for a file that ends after `present` of its declared frames.
    std::string truncatedMessage(std::size_t present) const;

private:
    void open();

    std::filesystem::path filePath;
    std::string roleName;
    bool progress = false;
    void* file = nullptr; // SNDFILE
    std::FILE* spooled = nullptr; // stdin copied to an unlinked file when it is a pipe
    std::size_t declared = 0;
    double rate = 0.0;
    int channelCount = 0;
    std::size_t frameCount = 0;
    int formatCode = 0;
    std::size_t got = 0;
    std::vector<float> interleaved;
};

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

// Writes bytes through a temporary file and a rename, as AudioSink does (state files, JSON; pictures
// go through TemporaryFile too).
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

// An audio output written a chunk at a time. A file goes to a temporary file that commit() renames
// onto the path; without a commit nothing is left behind. "-" is stdout: the file is made whole in
// an unlinked temporary file first (the headers need their final lengths) and copied on commit.
// Every failure throws RenderError (kExitOutput).
class AudioSink {
public:
    AudioSink(const std::filesystem::path& path, int format, double sampleRate, int channels);
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Writes the first `frames` frames of chunk, counting the samples an integer format clips.
    void write(const Audio& chunk, std::size_t frames);
    const Clipping& clipping() const { return clipped; }
    std::size_t framesWritten() const { return written; }
    // showProgress: a "writing stdout" bar while a whole file is copied out, when that takes a while.
    void commit(bool showProgress = false);

private:
    std::filesystem::path target;
    std::optional<TemporaryFile> temporaryFile;
    std::FILE* scratch = nullptr;
    void* file = nullptr; // SNDFILE
    bool countClipping = false;
    Clipping clipped;
    std::size_t written = 0;
    std::vector<float> interleaved;
};

// Writes all of size bytes to a descriptor; false on an error.
bool writeAll(int fd, const void* data, std::size_t size);

// Removes every temporary file still open (called on SIGINT/SIGTERM before exiting).
void removeTemporaryFiles() noexcept;

} // namespace orq::render
