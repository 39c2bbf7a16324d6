// One API for sending blocks of data from a processor's audio thread to its edit controller, over
// the host's IDataExchangeHandler queue when the host offers one and over messages otherwise; and
// the controller's side, which turns the message form back into IDataExchangeReceiver calls. Same
// names, include path and member functions as in a complete VST 3 SDK (3.7.9 and later).
//
// The message form uses the SDK's message ids and attributes, so either side may be built with a
// complete SDK: "DataExchangeQueueOpened" ("UserContextID", "BlockSize"), "DataExchangeQueueClosed"
// ("UserContextID") and "DataExchange" ("UserContextID" and the binary "Data", one block each).
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <functional>
#include <memory>

namespace Steinberg {
namespace Vst {

static const DataExchangeBlock InvalidDataExchangeBlock = {nullptr, 0, InvalidDataExchangeBlockID};

inline bool operator==(const DataExchangeBlock& lhs, const DataExchangeBlock& rhs)
{
    return lhs.data == rhs.data && lhs.size == rhs.size && lhs.blockID == rhs.blockID;
}

inline bool operator!=(const DataExchangeBlock& lhs, const DataExchangeBlock& rhs)
{
    return !(lhs == rhs);
}

// The processor's side. The processor owns one, calls the on... functions from its own connect,
// disconnect and setActive (main thread, processing stopped), and the block functions from
// process() (audio thread). The block functions neither allocate, lock nor call the operating
// system; with a host queue they call only the host's lockBlock and freeBlock.
//
// Without a host queue (or when forced) the blocks live in a pool allocated at activation. The
// audio thread only fills them and hands them over through a lock-free ring; a timer on the thread
// that activated the processor (the host's UI thread) sends them as "DataExchange" messages. On
// Windows that is a thread timer served by the thread's message loop. Other platforms have no such
// timer: filled blocks wait until the owner calls flush() on the UI thread, or until deactivation,
// which sends them before "DataExchangeQueueClosed".
class DataExchangeHandler {
public:
    struct Config {
        uint32 blockSize;  // bytes per block
        uint32 numBlocks;  // blocks to request
        uint32 alignment{32};
        DataExchangeUserContextID userContextID{0};
    };

    // Called on activation; returns false when no queue is wanted for this set-up.
    using ConfigCallback = std::function<bool(Config& config, const ProcessSetup& setup)>;

    DataExchangeHandler(IAudioProcessor* processor, ConfigCallback&& callback);
    DataExchangeHandler(IAudioProcessor* processor, const ConfigCallback& callback);
    ~DataExchangeHandler() noexcept;

    DataExchangeHandler(const DataExchangeHandler&) = delete;
    DataExchangeHandler& operator=(const DataExchangeHandler&) = delete;

    // From connect: the peer receives the message form; hostContext may offer a host queue and
    // allocates the messages.
    void onConnect(IConnectionPoint* other, FUnknown* hostContext);
    // From disconnect: no message is sent to that peer any more. An open queue stays open until
    // onDeactivate, since the audio thread may still be using its blocks.
    void onDisconnect(IConnectionPoint* other);
    // From setActive(true): asks the configuration callback and opens the queue, on the host when
    // it offers one (unless forceUseMessageHandling) and over messages otherwise. A queue left open
    // is closed first.
    void onActivate(const ProcessSetup& setup, bool forceUseMessageHandling = false);
    // From setActive(false): closes the queue.
    void onDeactivate();

    // Audio thread. The block being filled, or a new one; InvalidDataExchangeBlock when the
    // handler is disabled, no queue is open or no block is free.
    DataExchangeBlock getCurrentOrNewBlock();
    // Audio thread. Sends the current block; false when there is none or the host refused it.
    // Either way the block is no longer current.
    bool sendCurrentBlock();
    // Audio thread. Returns the current block unsent; false when there is none.
    bool discardCurrentBlock();

    // While disabled getCurrentOrNewBlock hands out no block. Enabled at construction.
    void enable(bool state);
    bool isEnabled() const;

    // Not part of the complete SDK's API: sends every filled block of the message form now. Main
    // thread only. Owner code that must also build with a complete SDK does not call it.
    void flush();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The controller's side of the message form. The controller owns one bound to its
// IDataExchangeReceiver and offers it every message from IConnectionPoint::notify.
class DataExchangeReceiverHandler {
public:
    explicit DataExchangeReceiverHandler(IDataExchangeReceiver* receiver);
    ~DataExchangeReceiverHandler() noexcept = default;

    // True when the message was a well-formed data-exchange message and the receiver was called:
    // queueOpened, queueClosed, or onDataExchangeBlocksReceived with one block (blockID 0) on the
    // calling thread. Messages arrive on the main thread, so the receiver's choice of a background
    // thread does not apply. Anything else, malformed ones included, returns false.
    bool onMessage(IMessage* msg);

private:
    IDataExchangeReceiver* receiver;
};

} // namespace Vst
} // namespace Steinberg
