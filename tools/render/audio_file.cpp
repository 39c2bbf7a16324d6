/*
 * Decodes audio files into planar float chunks and encodes such chunks into new files, with
 * libsndfile handling the formats. AudioSource opens and checks its input on construction and is
 * read until it gives 0 frames; checkComplete() then compares the count with the declared length.
 * AudioSink encodes into a TemporaryFile, or for stdout into a scratch file, and its commit()
 * closes the encoder before it renames or copies the result. Pointers to the temporary files'
 * names also sit in a shared table of atomic slots, from which removeTemporaryFiles() can unlink
 * them.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <optional>
#include <sstream>
#include <fstream>
#include <mutex>

#include "progress.h"
#include "render_error.h"

namespace orq::render {

namespace {

// Paths of live temporary files, kept as plain C strings so a signal handler can unlink them.
constexpr std::size_t kMaxTemporaries = 256; // a batch's workers each write a few
std::array<std::atomic<const char*>, kMaxTemporaries> liveTemporaries{};

// Claims the first free slot with a compare-and-swap, so threads can register files without a
// lock. The slot holds the pointer, not a copy, so the string must stay unchanged until untrack().
// With every slot taken the path goes unrecorded.
void track(const char* path)
{
    for (auto& slot : liveTemporaries) {
        const char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, path))
            return;
    }
}

// Matches by address, so it needs the very pointer given to track(). The expected value is set
// afresh for each slot because a failed exchange overwrites it.
void untrack(const char* path)
{
    for (auto& slot : liveTemporaries) {
        const char* expected = path;
        if (slot.compare_exchange_strong(expected, nullptr))
            return;
    }
}

std::string quoted(const std::filesystem::path& path)
{
    std::string text = "\"";
    text += path.string();
    text += '"';
    return text;
}

} // namespace

namespace {

// The mode a new file gets: 0666 less the umask, read without changing it (threads may be writing).
mode_t newFileMode()
{
    // Worked out once, on first use, and kept. A line giving 0022 is read as octal and leaves 0666
    // & ~022 = 0644.
    static const mode_t mode = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
        // umask() can only be read by setting it, so without that line the old mask is put
        // straight back.
        const mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

TemporaryFile::TemporaryFile(const std::filesystem::path& destination) : target(destination)
{
    // The temporary shares the target's folder so that rename() stays within one file system. For
    // out/a.wav the pattern is out/.a.wav.partial-XXXXXX, and mkostemp() fills in the last six
    // characters in place.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = ".";
    name += target.filename().string();
    name += ".partial-XXXXXX";
    std::string pattern = (folder / name).string();
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw RenderError(kExitOutput, "cannot write " + quoted(target) + ": " + std::strerror(errno));
    temporary = pattern;
    track(temporary.c_str());
}

TemporaryFile::~TemporaryFile()
{
    if (fd >= 0)
        close(fd);
    // Unlinked before untracking, so a signal between the two still finds the name in the table;
    // the other order could leave the file behind.
    if (!committed)
        unlink(temporary.c_str());
    untrack(temporary.c_str());
}

void TemporaryFile::commit()
{
    struct stat existing{};
    // An existing regular file passes on its permission bits, so 0640 stays 0640; anything else at
    // the path, or nothing, gives the mode of a new file.
    const mode_t mode = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? static_cast<mode_t>(existing.st_mode & 0777)
                            : newFileMode();
    // The mode is set before the rename, so the target never appears with the private mode
    // mkostemp() gives. Closing first also brings out a late write error while the old target is
    // still in place.
    const bool written = fchmod(fd, mode) == 0 && close(fd) == 0;
    fd = -1;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0)
        throw RenderError(kExitOutput, "cannot write " + quoted(target) + ": " + std::strerror(errno));
    // Set last: if the rename fails, the destructor still unlinks the temporary.
    committed = true;
}

// A write may take only part of the data, so the loop moves on by what was accepted, and it tries
// again after an interrupting signal. A size of 0 gives true without touching data.
bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps to atomic loads and unlink(), with no lock or allocation, so that a signal handler can run
// it. The slots are not cleared.
void removeTemporaryFiles() noexcept
{
    for (auto& slot : liveTemporaries) {
        const char* path = slot.load();
        if (path != nullptr)
            unlink(path);
    }
}

namespace {

// The length a header declares, from libsndfile's log of it: WAV's data chunk, AIFF's and FLAC's
// frame counts. libsndfile itself reports only the frames present.
std::size_t lengthInHeader(SNDFILE* file, const SF_INFO& info)
{
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    // The frames present are the floor; the log lines below can only raise it.
    std::size_t declaredLength = info.frames > 0 ? static_cast<std::size_t>(info.frames) : 0;
    std::istringstream lines(log.data());
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        unsigned long long value = 0, present = 0;
        if (key == "Frames" && std::sscanf(line.c_str() + colon + 1, "%llu", &value) == 1) {
            declaredLength = std::max<std::size_t>(declaredLength, value);
        } else if (key == "data" &&
                   std::sscanf(line.c_str() + colon + 1, "%llu (should be %llu)", &value, &present) == 2 &&
                   present > 0 && info.frames > 0) {
            // The log counts bytes, so the frame size is derived from what is present. For "data :
            // 8000 (should be 4000)" with 1000 frames, 4000 / 1000 = 4 bytes per frame, and 8000 /
            // 4 = 2000 frames are declared. Rounding absorbs a few stray bytes at the end.
            const auto bytesPerFrame =
                std::llround(static_cast<double>(present) / static_cast<double>(info.frames));
            if (bytesPerFrame > 0)
                declaredLength = std::max<std::size_t>(declaredLength, value / static_cast<unsigned long long>(bytesPerFrame));
        }
    }
    return declaredLength;
}

// A descriptor libsndfile can open: stdin itself when it can seek, or else a copy of it in an
// unlinked temporary file.
int readableStdin(std::FILE*& spooled, bool showProgress)
{
    if (lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0)
        return STDIN_FILENO;
    // Stored in the caller's member before anything below can throw, so that AudioSource's
    // constructor can close it.
    spooled = std::tmpfile();
    if (spooled == nullptr)
        throw RenderError(kExitInput, std::string("cannot keep stdin: ") + std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    ProgressBar bar("reading stdin", 0.0, showProgress);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw RenderError(kExitInput, std::string("cannot read stdin: ") + std::strerror(errno));
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        char done[32];
        std::snprintf(done, sizeof done, "%.1f MB", static_cast<double>(total) / 1e6);
        bar.status(done);
        if (!writeAll(fileno(spooled), buffer.data(), static_cast<std::size_t>(n)))
            throw RenderError(kExitInput, std::string("cannot keep stdin: ") + std::strerror(errno));
    }
    // Copying left the offset at the end, and libsndfile reads from where the descriptor stands.
    lseek(fileno(spooled), 0, SEEK_SET);
    return fileno(spooled);
}

} // namespace

AudioSource::AudioSource(const std::filesystem::path& path, std::string role, bool showProgress)
    : filePath(path), roleName(std::move(role)), progress(showProgress)
{
    // A constructor that throws never gets its destructor run, so what open() had acquired is
    // released here, the decoder before the file it reads from.
    try {
        open();
    } catch (...) {
        if (file != nullptr)
            sf_close(static_cast<SNDFILE*>(file));
        if (spooled != nullptr)
            std::fclose(spooled);
        throw;
    }
}

void AudioSource::open()
{
    const std::filesystem::path& path = filePath;
    SF_INFO info{};
    SNDFILE* opened = nullptr;
    if (isStandardStream(path)) {
        const int fd = readableStdin(spooled, progress);
        // SF_FALSE leaves the descriptor to its owner: stdin stays open, and a spooled copy is
        // closed through its FILE.
        opened = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
        if (opened == nullptr)
            throw RenderError(kExitInput, roleName + " on stdin is not audio libsndfile can read (" +
                                              sf_strerror(nullptr) + ")");
    } else {
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            throw RenderError(kExitInput, roleName + " " + quoted(path) + " does not exist");
        if (std::filesystem::is_directory(path, error))
            throw RenderError(kExitInput, roleName + " " + quoted(path) + " is a folder, not an audio file");
        opened = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (opened == nullptr) {
        // Fetched first but used only if the file proves readable; a permission problem is
        // reported as such and not as a bad format.
        const std::string reason = sf_strerror(nullptr);
        if (access(path.c_str(), R_OK) != 0)
            throw RenderError(kExitInput, roleName + " " + quoted(path) + " cannot be read: " + std::strerror(errno));
        throw RenderError(kExitInput, roleName + " " + quoted(path) +
                                          " is not an audio file libsndfile can read (" + reason + ")");
    }
    // Kept in the member before the checks below, so that a refusal still closes it.
    file = opened;
    if (info.channels < 1 || info.channels > 2)
        throw RenderError(kExitInput, roleName + " " + quoted(path) + " has " + std::to_string(info.channels) +
                                          " channels; only mono and stereo files can be rendered");
    if (info.samplerate <= 0)
        throw RenderError(kExitInput, roleName + " " + quoted(path) + " has no valid sample rate");
    rate = info.samplerate;
    channelCount = info.channels;
    frameCount = info.frames > 0 ? static_cast<std::size_t>(info.frames) : 0;
    formatCode = info.format;
    declared = lengthInHeader(opened, info);
}

AudioSource::~AudioSource()
{
    if (file != nullptr)
        sf_close(static_cast<SNDFILE*>(file));
    if (spooled != nullptr)
        std::fclose(spooled);
}

std::size_t AudioSource::read(Audio& chunk, std::size_t maxFrames)
{
    auto* sndfile = static_cast<SNDFILE*>(file);
    const auto channels = static_cast<std::size_t>(channelCount);
    interleaved.resize(maxFrames * channels);
    const sf_count_t count = sf_readf_float(sndfile, interleaved.data(), static_cast<sf_count_t>(maxFrames));
    const std::size_t frames = count > 0 ? static_cast<std::size_t>(count) : 0;
    chunk.sampleRate = rate;
    chunk.format = formatCode;
    chunk.channels.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float>& channel = chunk.channels[c];
        channel.resize(frames);
        // Sample t of channel c sits at t * channels + c: in stereo, frame 3 of channel 1 is
        // element 7.
        for (std::size_t t = 0; t < frames; ++t)
            channel[t] = interleaved[t * channels + c];
    }
    got += frames;
    return frames;
}

std::string AudioSource::truncatedMessage(std::size_t present) const
{
    return roleName + " " + quoted(filePath) + " ends after " + std::to_string(present) + " of " +
           std::to_string(declared) + " frames";
}

void AudioSource::checkComplete(bool allowTruncated) const
{
    auto* sndfile = static_cast<SNDFILE*>(file);
    if (got < declared && !allowTruncated)
        throw RenderError(kExitInput, truncatedMessage(got) + " (--allow-truncated renders what is there)");
    // A decoding error is let pass only with allowTruncated and at least one frame read.
    if (sf_error(sndfile) != SF_ERR_NO_ERROR && !(allowTruncated && got > 0))
        throw RenderError(kExitInput, roleName + " " + quoted(filePath) + " cannot be read: " + sf_strerror(sndfile));
}

// Picks container and sample format separately, joins them and asks libsndfile whether the pair
// can be written. When it cannot, an explicit bits value is refused, while an inherited sample
// format may give way to another.
int outputFormat(int inputFormat, const std::string& container, std::optional<int> bits, int channels)
{
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    if (container == "wav")
        major = SF_FORMAT_WAV;
    else if (container == "aiff")
        major = SF_FORMAT_AIFF;
    else if (container == "flac")
        major = SF_FORMAT_FLAC;
    else if (container == "ogg")
        major = SF_FORMAT_OGG;
    else if (!container.empty())
        throw RenderError(kExitUsage, "unknown --format \"" + container + "\"; use wav, aiff, flac or ogg");

    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    if (bits) {
        if (*bits == 16)
            subtype = SF_FORMAT_PCM_16;
        else if (*bits == 24)
            subtype = SF_FORMAT_PCM_24;
        else if (*bits == 32)
            subtype = SF_FORMAT_FLOAT;
        else
            throw RenderError(kExitUsage, "--bits must be 16, 24 or 32 (32-bit float)");
    }
    SF_INFO probe{};
    probe.samplerate = 48000;
    probe.channels = channels;
    probe.format = major | subtype;
    if (sf_format_check(&probe))
        return probe.format;
    if (bits || major == SF_FORMAT_OGG) {
        // An explicit sample format the container cannot hold; Ogg carries Vorbis only.
        probe.format = major | SF_FORMAT_VORBIS;
        // A 24-bit FLAC input sent to ogg without bits ends here as Ogg Vorbis.
        if (!bits && sf_format_check(&probe))
            return probe.format;
        throw RenderError(kExitUsage, "the " + (container.empty() ? std::string("input's") : container) +
                                          " container cannot hold " + std::to_string(*bits) +
                                          (*bits == 32 ? "-bit float" : "-bit") + " samples");
    }
    // The input's sample format does not fit the new container: the closest one that does.
    for (int fallback : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16}) {
        // Tried from float downwards: a float WAV going to flac fails with float and settles on
        // 24-bit PCM.
        probe.format = major | fallback;
        if (sf_format_check(&probe))
            return probe.format;
    }
    throw RenderError(kExitUsage, "no sample format fits the chosen container");
}

std::string containerName(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return "wav";
    case SF_FORMAT_AIFF: return "aiff";
    case SF_FORMAT_FLAC: return "flac";
    case SF_FORMAT_OGG: return "ogg";
    default: break;
    }
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
        return info.name;
    return "audio";
}

std::string containerOfExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    // tolower() is undefined for negative values other than EOF, hence the cast through unsigned
    // char. Take.AIF gives aiff.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav")
        return "wav";
    if (extension == ".aiff" || extension == ".aif")
        return "aiff";
    if (extension == ".flac")
        return "flac";
    if (extension == ".ogg" || extension == ".oga")
        return "ogg";
    return {};
}

bool holdsIntegers(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return true;
    default: return false;
    }
}

namespace {

void copyToStdout(int fd, const std::filesystem::path& path, bool showProgress)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    std::vector<char> buffer(1 << 16);
    ProgressBar bar("writing stdout", 0.0, showProgress);
    off_t copied = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return;
        // The failed read is tested first, so a negative n never reaches writeAll() as a huge
        // size.
        if (n < 0 || !writeAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n)))
            throw RenderError(kExitOutput, "cannot write " + quoted(path) + " to stdout: " + std::strerror(errno));
        copied += n;
        if (size > 0)
            bar.update(static_cast<double>(copied) / static_cast<double>(size));
    }
}

} // namespace

AudioSink::AudioSink(const std::filesystem::path& path, int format, double sampleRate, int channels)
    : target(path), countClipping(holdsIntegers(format))
{
    if (isStandardStream(path)) {
        scratch = std::tmpfile();
        if (scratch == nullptr)
            throw RenderError(kExitOutput, std::string("cannot write to stdout: ") + std::strerror(errno));
    } else {
        temporaryFile.emplace(path);
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channels;
    info.format = format;
    const int descriptor = scratch != nullptr ? fileno(scratch) : temporaryFile->descriptor();
    // libsndfile does not own the descriptor, so closing the encoder leaves the temporary open for
    // commit() to copy or rename.
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        // The destructor will not run after this throw, so scratch is closed by hand;
        // temporaryFile is a finished member and cleans up after itself.
        const std::string reason = sf_strerror(nullptr);
        if (scratch != nullptr)
            std::fclose(scratch);
        throw RenderError(kExitOutput, "cannot write " + quoted(path) + ": " + reason);
    }
    // Integer formats clip rather than wrap around.
    sf_command(static_cast<SNDFILE*>(file), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioSink::~AudioSink()
{
    // The encoder goes first because sf_close() may still write to the descriptor, which scratch
    // or temporaryFile closes afterwards.
    if (file != nullptr)
        sf_close(static_cast<SNDFILE*>(file));
    if (scratch != nullptr)
        std::fclose(scratch);
}

void AudioSink::write(const Audio& chunk, std::size_t frames)
{
    const std::size_t channels = chunk.channels.size();
    // Sized to exactly this call, since the clipping scan covers the whole buffer and would count
    // samples left from a longer chunk. Each channel must hold at least frames samples, as the
    // copy does not check.
    interleaved.resize(frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* samples = chunk.channels[c].data();
        for (std::size_t t = 0; t < frames; ++t)
            interleaved[t * channels + c] = samples[t];
    }
    if (countClipping)
        for (float sample : interleaved) {
            const double magnitude = std::abs(static_cast<double>(sample));
            if (!(magnitude <= 1.0)) // NaN counts too
                ++clipped.samples;
            // The peak follows samples below full scale too: 0.5 and then 1.25 give one clipped
            // sample and a peak of 1.25. A NaN is counted but leaves the peak alone.
            if (magnitude > clipped.peak)
                clipped.peak = magnitude;
        }
    auto* sndfile = static_cast<SNDFILE*>(file);
    if (sf_writef_float(sndfile, interleaved.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames))
        throw RenderError(kExitOutput, "cannot write " + quoted(target) + ": " + sf_strerror(sndfile));
    written += frames;
}

void AudioSink::commit(bool showProgress)
{
    auto* sndfile = static_cast<SNDFILE*>(file);
    // The text is fetched while the handle is still valid, and the member is cleared before
    // closing so that the destructor cannot close it again.
    const std::string reason = sf_strerror(sndfile);
    file = nullptr;
    // Closing completes the headers, so it must come before the copy or the rename.
    if (sf_close(sndfile) != 0)
        throw RenderError(kExitOutput, "cannot write " + quoted(target) + ": " + reason);
    if (scratch != nullptr)
        copyToStdout(fileno(scratch), target, showProgress);
    else
        temporaryFile->commit();
}

void writeBytes(const std::filesystem::path& path, const void* data, std::size_t size)
{
    // Should a write fail, this is destroyed uncommitted and the target keeps its old contents.
    TemporaryFile temporary(path);
    if (!writeAll(temporary.descriptor(), data, size))
        throw RenderError(kExitOutput, "cannot write " + quoted(path) + ": " + std::strerror(errno));
    temporary.commit();
}

} // namespace orq::render
