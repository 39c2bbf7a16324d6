// Data exchange from a processor's audio thread to its edit controller: the block queue that a
// host may offer (IDataExchangeHandler) and the controller's receiving end
// (IDataExchangeReceiver). Same names, include path, layout, method order and interface IDs as in a
// complete VST 3 SDK (3.7.9 and later), so code written against either builds with both.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

#include "pluginterfaces/base/falignpush.h"

namespace Steinberg {
namespace Vst {

class IAudioProcessor;

using DataExchangeQueueID = uint32;
using DataExchangeBlockID = uint32;
using DataExchangeUserContextID = uint32;

static const DataExchangeQueueID InvalidDataExchangeQueueID = kMaxInt32;
static const DataExchangeBlockID InvalidDataExchangeBlockID = kMaxInt32;

// Interfaces have no virtual destructor by design: objects go through release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct DataExchangeBlock {
    void* data;                  // the block's memory, size bytes
    uint32 size;                 // in bytes
    DataExchangeBlockID blockID; // InvalidDataExchangeBlockID when the block is not valid
};

// Implemented by a host that offers a queue. Queues are opened and closed on the main thread while
// the processor is inactive but connected; blocks are locked and freed only inside process().
class IDataExchangeHandler : public FUnknown {
public:
    virtual tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize,
                                         uint32 numBlocks, uint32 alignment,
                                         DataExchangeUserContextID userContextID,
                                         DataExchangeQueueID* outID) = 0;
    virtual tresult PLUGIN_API closeQueue(DataExchangeQueueID queueID) = 0;
    virtual tresult PLUGIN_API lockBlock(DataExchangeQueueID queueId,
                                         DataExchangeBlock* block) = 0;
    // sendToController false returns the block unsent.
    virtual tresult PLUGIN_API freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                         TBool sendToController) = 0;

    static const FUID iid;
};

DECLARE_CLASS_IID(IDataExchangeHandler, 0x36D551BD, 0x6FF54F08, 0xB48E830D, 0x8BD5A03B)

// Implemented by the edit controller.
class IDataExchangeReceiver : public FUnknown {
public:
    // Called on the main thread when the processor's queue opens; the receiver sets
    // dispatchOnBackgroundThread to choose the thread that delivers the blocks.
    virtual void PLUGIN_API queueOpened(DataExchangeUserContextID userContextID, uint32 blockSize,
                                        TBool& dispatchOnBackgroundThread) = 0;
    virtual void PLUGIN_API queueClosed(DataExchangeUserContextID userContextID) = 0;
    // The blocks are valid only during the call.
    virtual void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID userContextID,
                                                         uint32 numBlocks,
                                                         DataExchangeBlock* blocks,
                                                         TBool onBackgroundThread) = 0;

    static const FUID iid;
};

DECLARE_CLASS_IID(IDataExchangeReceiver, 0x45A759DC, 0x84FA4907, 0xABCB6175, 0x2FC786B6)

#pragma GCC diagnostic pop

} // namespace Vst
} // namespace Steinberg

#include "pluginterfaces/base/falignpop.h"
