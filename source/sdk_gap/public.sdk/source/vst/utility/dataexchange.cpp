/*
 * Moves data blocks from the audio thread to a peer by one of two routes, chosen when the queue is
 * opened: the host's own queue, or a local pool whose filled blocks are sent as messages. One
 * block at most is current; takeBlock keeps returning it until releaseBlock sends or discards it.
 * On the message route releaseBlock only hands the index to the pool, and flush later sends the
 * block and gives it back. Closing undoes either route and also runs before each opening and on
 * destruction.
 */
#include "public.sdk/source/vst/utility/dataexchange.h"

#include "sdk_gap/data_exchange_pool.h"
#include "sdk_gap/ui_thread_timer.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Steinberg {
namespace Vst {
namespace {

// About one timer message per display frame; Windows rounds it up to its timer resolution.
constexpr std::uint32_t kSendIntervalMs = 10;
// Pool indexes double as block IDs, so the invalid ID also serves as the "no index" value.
constexpr uint32 kNoBlock = InvalidDataExchangeBlockID;

} // namespace

// State is divided by thread. Opening and closing write the queue fields and also reset current
// and spare, which otherwise belong to the audio thread, so both need processing to be stopped.
// While a message queue runs, the two threads meet only in the pool and the enabled flag.
struct DataExchangeHandler::Impl {
    enum class Queue { Closed, Host, Messages };

    Impl(IAudioProcessor* owner, ConfigCallback callback)
        : processor(owner), configCallback(std::move(callback))
    {
    }

    void open(const ProcessSetup& setup, bool forceUseMessageHandling);
    bool openMessageQueue(const Config& wanted);
    void close();

    void sendBlock(uint32 index) const;
    void sendQueueMessage(const char* id, bool withBlockSize) const;
    void flush();
    // The timer takes a plain function and a pointer, so the object travels as self. It must
    // outlive the timer, which close stops.
    static void flushFromTimer(void* self) { static_cast<Impl*>(self)->flush(); }

    DataExchangeBlock takeBlock();
    bool releaseBlock(bool send);

    // Not reference counted: the processor owns this handler, and a counted pointer back would
    // keep both alive.
    IAudioProcessor* processor;
    ConfigCallback configCallback;
    IPtr<IConnectionPoint> peer;
    IPtr<IHostApplication> hostApplication;
    IPtr<IDataExchangeHandler> hostHandler;
    std::atomic<bool> enabled{true};

    // Changed only while the audio thread is not processing.
    Queue queue = Queue::Closed;
    // Kept apart from hostHandler because a new onConnect may replace that one while the queue is
    // open, and queueID means something only to the host that issued it.
    IPtr<IDataExchangeHandler> queueHost; // the host that opened the queue
    Config config{};
    DataExchangeQueueID queueID = InvalidDataExchangeQueueID;
    std::unique_ptr<orq::sdk_gap::DataExchangeBlockPool> pool;
    orq::sdk_gap::UiThreadTimer timer;

    // Audio thread.
    DataExchangeBlock current = InvalidDataExchangeBlock;
    uint32 spare = kNoBlock; // a discarded message block, reused before a free one
};

void DataExchangeHandler::Impl::open(const ProcessSetup& setup, bool forceUseMessageHandling)
{
    close();
    Config wanted{};
    // Calling an empty std::function would throw, so a missing callback counts as "no queue
    // wanted".
    if (!configCallback || !configCallback(wanted, setup))
        return;
    if (wanted.blockSize == 0 || wanted.numBlocks == 0)
        return;
    if (hostHandler && !forceUseMessageHandling) {
        DataExchangeQueueID id = InvalidDataExchangeQueueID;
        if (hostHandler->openQueue(processor, wanted.blockSize, wanted.numBlocks,
                                   wanted.alignment, wanted.userContextID, &id) == kResultOk &&
            id != InvalidDataExchangeQueueID) {
            queue = Queue::Host;
            queueHost = hostHandler;
            queueID = id;
            config = wanted;
            return;
        }
        // A host that refuses the queue still gets the blocks, in messages.
    }
    openMessageQueue(wanted);
}

bool DataExchangeHandler::Impl::openMessageQueue(const Config& wanted)
{
    // Both are needed: the host application allocates the messages and the peer receives them.
    if (!peer || !hostApplication)
        return false;
    pool = orq::sdk_gap::DataExchangeBlockPool::create(wanted.blockSize, wanted.numBlocks,
                                                        wanted.alignment);
    if (!pool)
        return false;
    queue = Queue::Messages;
    config = wanted;
    // The configuration is stored first because this message reads its context ID and block size.
    // Sending it before the timer starts lets the receiver learn of the queue ahead of its first
    // block.
    sendQueueMessage("DataExchangeQueueOpened", true);
    timer.start(kSendIntervalMs, &Impl::flushFromTimer, this);
    return true;
}

void DataExchangeHandler::Impl::close()
{
    if (queue == Queue::Host) {
        queueHost->closeQueue(queueID);
        queueHost = nullptr;
    } else if (queue == Queue::Messages) {
        // The order matters: with the timer stopped no further flush is triggered, the remaining
        // filled blocks go out ahead of the closing message, and the pool is freed only once
        // nothing reads it. A block that is still current was never handed over and is dropped.
        timer.stop();
        flush();
        sendQueueMessage("DataExchangeQueueClosed", false);
        pool.reset();
    }
    queue = Queue::Closed;
    queueID = InvalidDataExchangeQueueID;
    current = InvalidDataExchangeBlock;
    spare = kNoBlock;
}

void DataExchangeHandler::Impl::sendQueueMessage(const char* id, bool withBlockSize) const
{
    if (!peer || !hostApplication)
        return;
    // owned takes over the reference that comes with the new message, so it is released on every
    // return path.
    IPtr<IMessage> message = owned(allocateMessage(hostApplication));
    if (!message)
        return;
    message->setMessageID(id);
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr)
        return;
    attributes->setInt("UserContextID", config.userContextID);
    if (withBlockSize)
        attributes->setInt("BlockSize", config.blockSize);
    peer->notify(message);
}

void DataExchangeHandler::Impl::sendBlock(uint32 index) const
{
    if (!peer || !hostApplication)
        return;
    IPtr<IMessage> message = owned(allocateMessage(hostApplication));
    if (!message)
        return;
    message->setMessageID("DataExchange");
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr)
        return;
    attributes->setInt("UserContextID", config.userContextID);
    attributes->setBinary("Data", pool->data(index), pool->blockSize());
    peer->notify(message);
}

void DataExchangeHandler::Impl::flush()
{
    // The pool exists only on the message route, so this test also guards the pointer below.
    if (queue != Queue::Messages)
        return;
    uint32 index = 0;
    while (pool->takeFilled(index)) {
        sendBlock(index);
        // The block goes back even if sendBlock found no peer or got no message. Its data is then
        // lost, but the pool does not run out of free blocks.
        pool->giveBack(index);
    }
}

DataExchangeBlock DataExchangeHandler::Impl::takeBlock()
{
    // Disabling hides the current block but does not release it: sendCurrentBlock still sends it,
    // and after enabling again this returns the same block. Relaxed order is enough because the
    // flag guards no other data.
    if (!enabled.load(std::memory_order_relaxed))
        return InvalidDataExchangeBlock;
    if (current.blockID != InvalidDataExchangeBlockID)
        return current;
    if (queue == Queue::Host) {
        DataExchangeBlock block = InvalidDataExchangeBlock;
        if (queueHost->lockBlock(queueID, &block) == kResultOk && block.data != nullptr &&
            block.blockID != InvalidDataExchangeBlockID)
            current = block;
    } else if (queue == Queue::Messages) {
        // A discarded block stays with the audio thread: discarding block 2 sets spare to 2, and
        // the next call returns block 2 without asking the pool. Only flush calls giveBack.
        uint32 index = spare;
        spare = kNoBlock;
        if (index != kNoBlock || pool->takeFree(index))
            current = {pool->data(index), pool->blockSize(), index};
    }
    return current;
}

bool DataExchangeHandler::Impl::releaseBlock(bool send)
{
    if (current.blockID == InvalidDataExchangeBlockID)
        return false;
    // The block stops being current before the outcome is known, so a host that refuses it does
    // not leave it to be sent twice.
    const DataExchangeBlockID id = current.blockID;
    current = InvalidDataExchangeBlock;
    if (queue == Queue::Host)
        return queueHost->freeBlock(queueID, id, static_cast<TBool>(send)) == kResultOk;
    if (send)
        pool->handOver(id);
    else
        spare = id;
    return true;
}

DataExchangeHandler::DataExchangeHandler(IAudioProcessor* processor, ConfigCallback&& callback)
    : impl(std::make_unique<Impl>(processor, std::move(callback)))
{
}

DataExchangeHandler::DataExchangeHandler(IAudioProcessor* processor, const ConfigCallback& callback)
    : impl(std::make_unique<Impl>(processor, callback))
{
}

DataExchangeHandler::~DataExchangeHandler() noexcept
{
    impl->close();
}

void DataExchangeHandler::onConnect(IConnectionPoint* other, FUnknown* hostContext)
{
    impl->peer = other;
    // Each of these stays null if the context does not offer the interface, which is what open and
    // the send functions test for.
    impl->hostApplication = FUnknownPtr<IHostApplication>(hostContext);
    impl->hostHandler = FUnknownPtr<IDataExchangeHandler>(hostContext);
}

void DataExchangeHandler::onDisconnect(IConnectionPoint* other)
{
    // A disconnect from some other connection point leaves the current peer in place.
    if (other == impl->peer)
        impl->peer = nullptr;
}

void DataExchangeHandler::onActivate(const ProcessSetup& setup, bool forceUseMessageHandling)
{
    impl->open(setup, forceUseMessageHandling);
}

void DataExchangeHandler::onDeactivate()
{
    impl->close();
}

DataExchangeBlock DataExchangeHandler::getCurrentOrNewBlock()
{
    return impl->takeBlock();
}

bool DataExchangeHandler::sendCurrentBlock()
{
    return impl->releaseBlock(true);
}

bool DataExchangeHandler::discardCurrentBlock()
{
    return impl->releaseBlock(false);
}

void DataExchangeHandler::enable(bool state)
{
    impl->enabled.store(state, std::memory_order_relaxed);
}

bool DataExchangeHandler::isEnabled() const
{
    return impl->enabled.load(std::memory_order_relaxed);
}

void DataExchangeHandler::flush()
{
    impl->flush();
}

} // namespace Vst
} // namespace Steinberg
