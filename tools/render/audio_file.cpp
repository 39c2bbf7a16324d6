#include "audio_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "render_error.h"

namespace orq::render {

namespace {

// Paths of live temporary files, kept as plain C strings so a signal handler can unlink them.
constexpr std::size_t kMaxTemporaries = 8;
std::array<std::atomic<const char*>, kMaxTemporaries> liveTemporaries{};

void track(const char* path)
{
    for (auto& slot : liveTemporaries) {
        const char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, path))
            return;
    }
}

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

TemporaryFile::TemporaryFile(const std::filesystem::path& destination) : target(destination)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = ".";
    name += target.filename().string();
    name += ".partial-";
    name += std::to_string(getpid());
    name += "-";
    name += std::to_string(counter++);
    temporary = folder / name;
    track(temporary.c_str());
}

TemporaryFile::~TemporaryFile()
{
    untrack(temporary.c_str());
    if (!committed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

void TemporaryFile::commit()
{
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error)
        throw RenderError(kExitOutput, "cannot write " + quoted(target) + ": " + error.message());
    committed = true;
}

void removeTemporaryFiles() noexcept
{
    for (auto& slot : liveTemporaries) {
        const char* path = slot.load();
        if (path != nullptr)
            unlink(path);
    }
}

Audio readAudio(const std::filesystem::path& path, const std::string& role)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw RenderError(kExitInput, role + " " + quoted(path) + " does not exist");
    if (std::filesystem::is_directory(path, error))
        throw RenderError(kExitInput, role + " " + quoted(path) + " is a folder, not an audio file");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        if (access(path.c_str(), R_OK) != 0)
            throw RenderError(kExitInput, role + " " + quoted(path) + " cannot be read: " + std::strerror(errno));
        throw RenderError(kExitInput, role + " " + quoted(path) + " is not an audio file libsndfile can read (" +
                                          reason + ")");
    }
    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    if (info.channels < 1 || info.channels > 2) {
        sf_close(file);
        throw RenderError(kExitInput, role + " " + quoted(path) + " has " + std::to_string(info.channels) +
                                          " channels; only mono and stereo files can be rendered");
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved;
    std::array<float, 4096 * 2> buffer{};
    for (;;) {
        const sf_count_t frames = sf_readf_float(file, buffer.data(), 4096);
        if (frames <= 0)
            break;
        interleaved.insert(interleaved.end(), buffer.begin(),
                           buffer.begin() + static_cast<std::ptrdiff_t>(frames) * static_cast<std::ptrdiff_t>(channels));
    }
    const int status = sf_error(file);
    const std::string reason = sf_strerror(file);
    sf_close(file);
    if (status != SF_ERR_NO_ERROR)
        throw RenderError(kExitInput, role + " " + quoted(path) + " cannot be read: " + reason);
    const std::size_t frames = interleaved.size() / channels;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t c = 0; c < channels; ++c)
            audio.channels[c][t] = interleaved[t * channels + c];
    return audio;
}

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
        if (!bits && sf_format_check(&probe))
            return probe.format;
        throw RenderError(kExitUsage, "the " + (container.empty() ? std::string("input's") : container) +
                                          " container cannot hold " + std::to_string(*bits) +
                                          (*bits == 32 ? "-bit float" : "-bit") + " samples");
    }
    // The input's sample format does not fit the new container: the closest one that does.
    for (int fallback : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16}) {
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

void writeAudio(const std::filesystem::path& path, const Audio& audio, int format)
{
    TemporaryFile temporary(path);
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = static_cast<int>(audio.channels.size());
    info.format = format;
    SNDFILE* file = sf_open(temporary.path().c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw RenderError(kExitOutput, "cannot write " + quoted(path) + ": " + sf_strerror(nullptr));
    // Integer formats clip rather than wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t channels = audio.channels.size();
    const std::size_t frames = audio.frames();
    std::vector<float> buffer;
    bool ok = true;
    for (std::size_t start = 0; start < frames && ok; start += 4096) {
        const std::size_t count = std::min<std::size_t>(4096, frames - start);
        buffer.resize(count * channels);
        for (std::size_t t = 0; t < count; ++t)
            for (std::size_t c = 0; c < channels; ++c)
                buffer[t * channels + c] = audio.channels[c][start + t];
        ok = sf_writef_float(file, buffer.data(), static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
    }
    const std::string reason = sf_strerror(file);
    ok = sf_close(file) == 0 && ok;
    if (!ok)
        throw RenderError(kExitOutput, "cannot write " + quoted(path) + ": " + reason);
    temporary.commit();
}

void writeBytes(const std::filesystem::path& path, const void* data, std::size_t size)
{
    TemporaryFile temporary(path);
    {
        std::ofstream out(temporary.path(), std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out)
            throw RenderError(kExitOutput, "cannot write " + quoted(path) + ": " + std::strerror(errno));
    }
    temporary.commit();
}

} // namespace orq::render
