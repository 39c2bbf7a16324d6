/*
 * Runs the measuring and writing of finished chunks on a worker thread, fed by one caller through
 * a fixed ring. The caller fills the chunk from next() and hands it over with submit(); run()
 * takes the chunks in the same order and gives each to process(). Two counters under one mutex,
 * filled and done, tell which slots belong to whom. An exception in the worker is kept and
 * rethrown to the caller by next() or drain(), and result() belongs after drain().
 */
#include "analysis_stage.h"

#include <chrono>

namespace orq::render {

namespace {

void clear(Audio& audio)
{
    for (auto& channel : audio.channels)
        channel.clear();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

AnalysisStage::AnalysisStage(int channels, double fileRate, double processRate, std::size_t expectedProcessed,
                             double topHz, AudioSink* output)
    : inputLoudness(channels, fileRate),
      outputLoudness(channels, fileRate),
      spectra(processRate, expectedProcessed, topHz),
      sink(output),
      thread([this] { run(); })
{
    // The thread already runs here but touches the ring only after the first submit().
    for (StageChunk& chunk : ring)
        chunk.resampled = processRate != fileRate;
}

AnalysisStage::~AnalysisStage()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = abandoned = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void AnalysisStage::rethrow()
{
    if (failure)
        std::rethrow_exception(failure);
}

StageChunk& AnalysisStage::next()
{
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    // With filled 6 and done 2 all four slots are taken, and slot 6 % 4 = 2 is the one being
    // processed, so the caller waits until done reaches 3. A failure ends the wait too.
    changed.wait(lock, [this] { return filled - done < kRing || failure; });
    waited += secondsSince(started);
    rethrow();
    StageChunk& chunk = ring[filled % kRing];
    lock.unlock();
    for (Audio* audio : {&chunk.fileInput, &chunk.pluginInput, &chunk.pluginOutput, &chunk.fileOutput})
        clear(*audio);
    chunk.outputFrames = 0;
    return chunk;
}

void AnalysisStage::submit()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++filled;
    }
    changed.notify_all();
}

void AnalysisStage::drain()
{
    const auto started = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
    waited += secondsSince(started);
    rethrow();
}

StageResult AnalysisStage::result()
{
    return {inputLoudness.result(), outputLoudness.result(), spectra.finish()};
}

void AnalysisStage::run()
{
    for (;;) {
        StageChunk* chunk = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return abandoned || done < filled || closing; });
            // Closing alone lets queued chunks finish, since the loop then leaves only once done
            // equals filled; abandoned leaves at once.
            if (abandoned || done == filled)
                return;
            chunk = &ring[done % kRing];
        }
        try {
            process(*chunk);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            failure = std::current_exception();
            abandoned = true;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Counted only after processing, so next() cannot hand out a slot still in use.
            ++done;
        }
        changed.notify_all();
    }
}

void AnalysisStage::process(StageChunk& chunk)
{
    const auto started = std::chrono::steady_clock::now();
    inputLoudness.add(chunk.fileInput, chunk.fileInput.frames());
    spectra.addInput(chunk.spectraInput());
    spectra.addOutput(chunk.pluginOutput);
    outputLoudness.add(chunk.output(), chunk.outputFrames);
    // Only this thread writes the counter, so a separate load and store lose nothing.
    analysing.store(analysing.load(std::memory_order_relaxed) + secondsSince(started), std::memory_order_relaxed);
    if (sink != nullptr && chunk.outputFrames > 0) {
        const auto writeStarted = std::chrono::steady_clock::now();
        sink->write(chunk.output(), chunk.outputFrames);
        writing.store(writing.load(std::memory_order_relaxed) + secondsSince(writeStarted), std::memory_order_relaxed);
    }
}

} // namespace orq::render
