// The blocks of a data-exchange queue carried in messages: a fixed set of equally sized, aligned
// blocks that travel between one audio thread and one UI thread without locks. The audio thread
// takes free blocks and hands filled ones over; the UI thread takes the filled ones, sends them and
// gives them back. Only create() allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orq::sdk_gap {

// A single-producer, single-consumer queue of block indices with a fixed capacity.
class BlockIndexRing {
public:
    explicit BlockIndexRing(std::uint32_t capacity);

    bool push(std::uint32_t index) noexcept; // producer; false when full
    bool pop(std::uint32_t& index) noexcept; // consumer; false when empty

private:
    std::vector<std::uint32_t> slots;
    std::atomic<std::uint64_t> head{0}; // next to pop, written by the consumer
    std::atomic<std::uint64_t> tail{0}; // next to push, written by the producer
};

class DataExchangeBlockPool {
public:
    // Null for a zero size or count, an alignment that is not a power of two (0 means none), a
    // total size that overflows, or when the memory cannot be had.
    static std::unique_ptr<DataExchangeBlockPool> create(std::uint32_t blockSize,
                                                         std::uint32_t numBlocks,
                                                         std::uint32_t alignment) noexcept;

    // Audio thread.
    bool takeFree(std::uint32_t& index) noexcept;
    void handOver(std::uint32_t index) noexcept;

    // UI thread.
    bool takeFilled(std::uint32_t& index) noexcept;
    void giveBack(std::uint32_t index) noexcept;

    void* data(std::uint32_t index) const noexcept;
    std::uint32_t blockSize() const noexcept { return size; }
    std::uint32_t blockCount() const noexcept { return count; }

private:
    DataExchangeBlockPool(std::uint32_t blockSize, std::uint32_t numBlocks, std::size_t stride,
                          std::size_t alignment);

    std::uint32_t size;
    std::uint32_t count;
    std::size_t stride;
    std::unique_ptr<std::byte[]> storage;
    std::byte* first = nullptr;  // the first block, aligned inside storage
    BlockIndexRing freeBlocks;   // UI thread -> audio thread
    BlockIndexRing filledBlocks; // audio thread -> UI thread
};

} // namespace orq::sdk_gap
