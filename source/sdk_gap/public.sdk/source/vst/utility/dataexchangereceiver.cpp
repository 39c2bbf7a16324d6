// DataExchangeReceiverHandler: the message form of a data-exchange queue back into
// IDataExchangeReceiver calls.
#include "public.sdk/source/vst/utility/dataexchange.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace Steinberg {
namespace Vst {
namespace {

// The range is checked before narrowing, as a plain cast would turn -1 into 4294967295 and
// 4294967296 into 0. On failure value is left unchanged.
bool readUInt32(IAttributeList& attributes, const char* name, uint32& value)
{
    int64 read = 0;
    if (attributes.getInt(name, read) != kResultOk || read < 0 ||
        read > std::numeric_limits<uint32>::max())
        return false;
    value = static_cast<uint32>(read);
    return true;
}

bool idIs(const char* id, const char* expected)
{
    return std::strcmp(id, expected) == 0;
}

} // namespace

// The pointer is not reference counted, so the receiver must outlive this object. A null receiver
// makes onMessage refuse everything.
DataExchangeReceiverHandler::DataExchangeReceiverHandler(IDataExchangeReceiver* dataReceiver)
    : receiver(dataReceiver)
{
}

bool DataExchangeReceiverHandler::onMessage(IMessage* msg)
{
    if (msg == nullptr || receiver == nullptr)
        return false;
    const char* id = msg->getMessageID();
    IAttributeList* attributes = msg->getAttributes();
    if (id == nullptr || attributes == nullptr)
        return false;

    uint32 userContextID = 0;
    if (idIs(id, "DataExchange")) {
        const void* data = nullptr;
        uint32 size = 0;
        // The attributes are read and checked before the receiver is called, so a malformed
        // message never causes a partial notification.
        if (!readUInt32(*attributes, "UserContextID", userContextID) ||
            attributes->getBinary("Data", data, size) != kResultOk || data == nullptr)
            return false;
        // The receiver sees a mutable block, as from a host queue; it is the message's copy.
        DataExchangeBlock block{const_cast<void*>(data), size, 0};
        // The data belongs to the message, so the receiver has to copy whatever it needs after
        // this call.
        receiver->onDataExchangeBlocksReceived(userContextID, 1, &block, false);
        return true;
    }
    if (idIs(id, "DataExchangeQueueOpened")) {
        uint32 blockSize = 0;
        if (!readUInt32(*attributes, "UserContextID", userContextID) ||
            !readUInt32(*attributes, "BlockSize", blockSize))
            return false;
        // queueOpened takes this flag by reference and may change it; the result is not read.
        TBool dispatchOnBackgroundThread = false;
        receiver->queueOpened(userContextID, blockSize, dispatchOnBackgroundThread);
        return true;
    }
    if (idIs(id, "DataExchangeQueueClosed")) {
        if (!readUInt32(*attributes, "UserContextID", userContextID))
            return false;
        receiver->queueClosed(userContextID);
        return true;
    }
    // Other IDs end up here, so the controller can go on to treat the message as one of its own.
    return false;
}

} // namespace Vst
} // namespace Steinberg
