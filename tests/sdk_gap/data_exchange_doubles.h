// Host-side doubles for the data-exchange tests: a host context that may offer a queue with a fixed
// pool of blocks, a connection point that records the messages it receives, and a receiver that
// records its calls. They live on the test's stack: reference counting is a no-op.
#pragma once

#include "host/host_application.h"

#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/utility/dataexchange.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orq::test::data_exchange {

using namespace Steinberg;
using namespace Steinberg::Vst;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor" // interfaces are released, never deleted

// The host context. It always creates messages; with a queue it also offers IDataExchangeHandler
// over a fixed pool of blocks. A block sent to the controller stays busy until deliver().
class FakeHost final : public IHostApplication, public IDataExchangeHandler {
public:
    // The size of every block handed out, whatever openQueue() was asked for: a request for 48
    // bytes is recorded as 48, but the locked block still reports 64.
    static constexpr uint32 kBlockBytes = 64;
    // Also independent of the request, so a test that configures three blocks runs out after two.
    static constexpr uint32 kBlockCount = 2;
    static constexpr DataExchangeQueueID kQueue = 7;
    // IDs start away from 0 so that an ID cannot pass for an index: block 0 has ID 100, block 1
    // has ID 101.
    static constexpr DataExchangeBlockID kFirstBlockID = 100;

    explicit FakeHost(bool offerQueue) : offersQueue(offerQueue) {}

    // FUnknown is a base of both interfaces, so the cast has to name the path; a plain conversion
    // from this would be ambiguous.
    FUnknown* context() { return static_cast<IHostApplication*>(this); }

    // Blocks sent to the controller are free again.
    void deliver()
    {
        // A block that is still locked belongs to the processor and is left alone.
        for (auto& state : blocks)
            if (state == Block::Sent)
                state = Block::Free;
    }

    // Makes openQueue() fail after it has recorded its arguments, which lets a test tell a refused
    // queue from one never asked for.
    bool refuseQueue = false;
    // Counts attempts, refused ones included.
    int opened = 0;
    int closed = 0;
    DataExchangeQueueID closedQueue = InvalidDataExchangeQueueID;
    IAudioProcessor* openedBy = nullptr;
    uint32 openedBlockSize = 0;
    uint32 openedBlockCount = 0;
    uint32 openedAlignment = 0;
    DataExchangeUserContextID openedContext = 0;
    // Counts attempts, including those that find no free block.
    int locks = 0;
    // A fixed array, because freeBlock() runs inside the tests that count allocations. Past 16
    // entries nothing more is recorded and sentCount stays at 16.
    std::array<DataExchangeBlockID, 16> sent{};
    std::size_t sentCount = 0;
    int discarded = 0;
    std::array<std::array<std::byte, kBlockBytes>, kBlockCount> memory{};

    // IHostApplication
    tresult PLUGIN_API getName(String128 name) override { return messages->getName(name); }
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override
    {
        // Messages come from the real host application, so the attribute lists the tests read back
        // are working ones.
        return messages->createInstance(cid, iid, obj);
    }

    // IDataExchangeHandler
    tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
                                 uint32 alignment, DataExchangeUserContextID userContextID,
                                 DataExchangeQueueID* outID) override
    {
        ++opened;
        openedBy = processor;
        openedBlockSize = blockSize;
        openedBlockCount = numBlocks;
        openedAlignment = alignment;
        openedContext = userContextID;
        if (refuseQueue || outID == nullptr)
            return kResultFalse;
        // Until this is set, lockBlock() and freeBlock() refuse every call.
        queueOpen = true;
        *outID = kQueue;
        return kResultOk;
    }
    tresult PLUGIN_API closeQueue(DataExchangeQueueID queueID) override
    {
        // Any ID is accepted and recorded for the test to compare. Block states are kept, so a
        // block that was locked or sent is still busy if the queue is opened again.
        ++closed;
        closedQueue = queueID;
        queueOpen = false;
        return kResultOk;
    }
    tresult PLUGIN_API lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) override
    {
        ++locks;
        if (!queueOpen || queueId != kQueue || block == nullptr)
            return kInvalidArgument;
        // The lowest free index wins: with block 0 sent and not yet delivered, the next lock
        // returns block 1 with ID 101.
        for (uint32 index = 0; index < kBlockCount; ++index) {
            if (blocks[index] == Block::Free) {
                blocks[index] = Block::Locked;
                *block = {memory[index].data(), kBlockBytes, kFirstBlockID + index};
                return kResultOk;
            }
        }
        return kOutOfMemory;
    }
    tresult PLUGIN_API freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                 TBool sendToController) override
    {
        // The subtraction is unsigned, so an ID below 100 wraps to a huge index and fails the same
        // range check as one that is too high: 99 gives 4294967295.
        const uint32 index = blockID - kFirstBlockID;
        // The range test has to come before blocks[index] is read. Only a locked block can be
        // given back, so sending or discarding the same block twice is refused.
        if (!queueOpen || queueId != kQueue || index >= kBlockCount ||
            blocks[index] != Block::Locked)
            return kInvalidArgument;
        // A sent block stays out of the pool until deliver(), as if the controller were still
        // reading it; a discarded one can be locked again at once.
        if (sendToController) {
            blocks[index] = Block::Sent;
            if (sentCount < sent.size())
                sent[sentCount++] = blockID;
        } else {
            blocks[index] = Block::Free;
            ++discarded;
        }
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(iid, IHostApplication::iid)) {
            *obj = static_cast<IHostApplication*>(this);
            return kResultOk;
        }
        // Without an offered queue the query fails like that for an unknown interface, and the
        // handler under test has to fall back to messages.
        if (offersQueue && FUnknownPrivate::iidEqual(iid, IDataExchangeHandler::iid)) {
            *obj = static_cast<IDataExchangeHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    enum class Block { Free, Locked, Sent };
    bool offersQueue;
    bool queueOpen = false;
    // Value initialisation gives the first enumerator, so all blocks start out Free; keep Free
    // first in the enum.
    std::array<Block, kBlockCount> blocks{};
    IPtr<IHostApplication> messages = makeHostApplication();
};

// One received message, copied out of the IMessage.
struct ReceivedMessage {
    std::string id;
    // The thread that called notify(), which tells whether a message left from the UI thread or
    // the audio thread.
    std::thread::id thread;
    // Empty means the attribute was missing, which differs from a value of 0; the closing message,
    // for one, has no block size.
    std::optional<int64> userContextID;
    std::optional<int64> blockSize;
    std::optional<std::vector<std::byte>> data;
};

class RecordingPeer final : public IConnectionPoint {
public:
    // In order of arrival and without a lock, so notify() and the test's reads must not overlap on
    // different threads.
    std::vector<ReceivedMessage> received;

    // Returns copies in arrival order, so the result stays valid while further messages come in.
    std::vector<ReceivedMessage> withId(const std::string& id) const
    {
        std::vector<ReceivedMessage> matching;
        for (const auto& message : received)
            if (message.id == id)
                matching.push_back(message);
        return matching;
    }

    // Every message is also offered to this controller-side handler when set.
    DataExchangeReceiverHandler* forwardTo = nullptr;

    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        ReceivedMessage copy;
        // A std::string must not be built from a null pointer, so a missing ID is recorded as
        // empty text.
        copy.id = message->getMessageID() != nullptr ? message->getMessageID() : "";
        copy.thread = std::this_thread::get_id();
        if (IAttributeList* attributes = message->getAttributes()) {
            int64 value = 0;
            if (attributes->getInt("UserContextID", value) == kResultOk)
                copy.userContextID = value;
            if (attributes->getInt("BlockSize", value) == kResultOk)
                copy.blockSize = value;
            const void* bytes = nullptr;
            uint32 size = 0;
            // The bytes belong to the attribute list and are copied, because the message may be
            // gone once notify() returns. A non-null pointer with size 0 gives present but empty
            // data.
            if (attributes->getBinary("Data", bytes, size) == kResultOk && bytes != nullptr) {
                const auto* first = static_cast<const std::byte*>(bytes);
                copy.data = std::vector<std::byte>(first, first + size);
            }
        }
        // Recorded before forwarding, so a message the handler turns down still appears in the
        // list.
        received.push_back(std::move(copy));
        if (forwardTo != nullptr)
            return forwardTo->onMessage(message) ? kResultOk : kResultFalse;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A message whose id and attribute list may each be missing.
class BareMessage final : public IMessage {
public:
    // Both pointers are kept as they are, without a copy or a reference, so what they point to
    // must outlive the message.
    BareMessage(const char* messageId, IAttributeList* attributeList)
        : id(messageId), attributes(attributeList)
    {
    }

    FIDString PLUGIN_API getMessageID() override { return id; }
    void PLUGIN_API setMessageID(FIDString) override {}
    IAttributeList* PLUGIN_API getAttributes() override { return attributes; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    const char* id;
    IAttributeList* attributes;
};

// Records the calls of a data-exchange receiver.
class RecordingReceiver final : public IDataExchangeReceiver {
public:
    struct Opened {
        DataExchangeUserContextID userContextID;
        uint32 blockSize;
    };
    // One entry for each callback, not for each block: two blocks arriving together give one entry
    // with two contents. contents and ids run in parallel, so index i describes the same block in
    // both.
    struct Blocks {
        DataExchangeUserContextID userContextID;
        std::vector<std::vector<std::byte>> contents;
        std::vector<DataExchangeBlockID> ids;
        bool onBackgroundThread;
    };

    std::vector<Opened> opened;
    std::vector<DataExchangeUserContextID> closed;
    std::vector<Blocks> blocks;
    TBool backgroundWanted = true; // what queueOpened answers

    void PLUGIN_API queueOpened(DataExchangeUserContextID userContextID, uint32 blockSize,
                                TBool& dispatchOnBackgroundThread) override
    {
        opened.push_back({userContextID, blockSize});
        dispatchOnBackgroundThread = backgroundWanted;
    }
    void PLUGIN_API queueClosed(DataExchangeUserContextID userContextID) override
    {
        closed.push_back(userContextID);
    }
    void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID userContextID,
                                                 uint32 numBlocks, DataExchangeBlock* received,
                                                 TBool onBackgroundThread) override
    {
        Blocks call{userContextID, {}, {}, onBackgroundThread != 0};
        for (uint32 index = 0; index < numBlocks; ++index) {
            // Copied while the callback runs, so later comparisons do not depend on the block's
            // memory still holding the data.
            const auto* first = static_cast<const std::byte*>(received[index].data);
            call.contents.emplace_back(first, first + received[index].size);
            call.ids.push_back(received[index].blockID);
        }
        blocks.push_back(std::move(call));
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

#pragma GCC diagnostic pop

} // namespace orq::test::data_exchange
