/*
 * Allocates one zeroed buffer, cuts it into aligned blocks and circulates their indices through
 * two lock-free rings. An index goes from takeFree to handOver on the audio thread, then from
 * takeFilled to giveBack on the UI thread, and whoever holds it may use its block. Each ring has
 * room for all the blocks, so pushes succeed as long as no index is returned twice.
 */
#include "sdk_gap/data_exchange_pool.h"

#include <limits>
#include <new>

namespace orq::sdk_gap {

BlockIndexRing::BlockIndexRing(std::uint32_t capacity) : slots(capacity) {}

bool BlockIndexRing::push(std::uint32_t index) noexcept
{
    const std::uint64_t at = tail.load(std::memory_order_relaxed);
    // The counters only grow, so their difference is the fill level: tail 6 and head 2 fill a ring
    // of four. Zero capacity also returns here, before the modulo would divide by zero.
    if (at - head.load(std::memory_order_acquire) >= slots.size())
        return false;
    slots[static_cast<std::size_t>(at % slots.size())] = index;
    // Released after the slot is written, so a consumer that sees the new tail also sees the
    // index.
    tail.store(at + 1, std::memory_order_release);
    return true;
}

bool BlockIndexRing::pop(std::uint32_t& index) noexcept
{
    const std::uint64_t at = head.load(std::memory_order_relaxed);
    if (at == tail.load(std::memory_order_acquire))
        return false;
    index = slots[static_cast<std::size_t>(at % slots.size())];
    // Advancing head frees the slot for the producer, so the index must be read first.
    head.store(at + 1, std::memory_order_release);
    return true;
}

std::unique_ptr<DataExchangeBlockPool> DataExchangeBlockPool::create(std::uint32_t blockSize,
                                                                     std::uint32_t numBlocks,
                                                                     std::uint32_t alignment) noexcept
{
    if (blockSize == 0 || numBlocks == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    const std::size_t align = alignment == 0 ? 1 : alignment;
    // Rounds up to a multiple of the alignment: 100 bytes aligned to 32 give a stride of 128.
    const std::size_t stride = (std::size_t{blockSize} + align - 1) / align * align;
    constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
    // Leaves room for the alignment padding that the constructor adds to the total.
    if (stride > (limit - align) / numBlocks)
        return nullptr;
    try {
        return std::unique_ptr<DataExchangeBlockPool>(
            new DataExchangeBlockPool(blockSize, numBlocks, stride, align));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

DataExchangeBlockPool::DataExchangeBlockPool(std::uint32_t blockSize, std::uint32_t numBlocks,
                                             std::size_t blockStride, std::size_t alignment)
    : size(blockSize), count(numBlocks), stride(blockStride),
      storage(new std::byte[blockStride * numBlocks + alignment - 1]()), freeBlocks(numBlocks),
      filledBlocks(numBlocks)
{
    const auto address = reinterpret_cast<std::uintptr_t>(storage.get());
    // An address 8 past a 32-byte boundary needs 24 bytes; an aligned one needs none.
    const std::size_t offset = (alignment - address % alignment) % alignment;
    first = storage.get() + offset;
    for (std::uint32_t index = 0; index < numBlocks; ++index)
        freeBlocks.push(index);
}

bool DataExchangeBlockPool::takeFree(std::uint32_t& index) noexcept
{
    return freeBlocks.pop(index);
}

void DataExchangeBlockPool::handOver(std::uint32_t index) noexcept
{
    // Never full: the ring holds every block at most once.
    filledBlocks.push(index);
}

bool DataExchangeBlockPool::takeFilled(std::uint32_t& index) noexcept
{
    return filledBlocks.pop(index);
}

void DataExchangeBlockPool::giveBack(std::uint32_t index) noexcept
{
    freeBlocks.push(index);
}

void* DataExchangeBlockPool::data(std::uint32_t index) const noexcept
{
    return first + std::size_t{index} * stride;
}

} // namespace orq::sdk_gap
