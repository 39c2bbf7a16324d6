// The controller's side of the message form: the SDK's data-exchange messages become
// IDataExchangeReceiver calls; malformed and foreign messages are left alone.
#include "data_exchange_doubles.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/utility/dataexchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace orq::test::data_exchange;

// Builds a message as a host would. owned() takes over the reference that new created without
// adding another, so the returned IPtr is the sole owner and the message dies with the last copy
// of it. The fill callback is optional and is tested first, because calling an empty std::function
// throws.
IPtr<IMessage> message(const char* id, const std::function<void(IAttributeList&)>& fill = {})
{
    auto created = owned(static_cast<IMessage*>(new HostMessage()));
    created->setMessageID(id);
    if (fill)
        fill(*created->getAttributes());
    return created;
}

// The handler is constructed with the address of the receiver, so the receiver has to stay
// declared first: members are built in order and destroyed in reverse, which keeps that pointer
// valid for the handler's whole life.
class ReceiverHandlerTest : public ::testing::Test {
protected:
    RecordingReceiver receiver;
    DataExchangeReceiverHandler handler{&receiver};

    // Adds up all three records, so one comparison with zero shows that no kind of call came
    // through.
    std::size_t calls() const
    {
        return receiver.opened.size() + receiver.closed.size() + receiver.blocks.size();
    }
};

TEST_F(ReceiverHandlerTest, QueueOpenedAndClosedBecomeReceiverCalls)
{
    EXPECT_TRUE(handler.onMessage(message("DataExchangeQueueOpened", [](IAttributeList& a) {
        a.setInt("UserContextID", 0x51454C4D);
        a.setInt("BlockSize", 27928);
    })));
    ASSERT_EQ(receiver.opened.size(), 1u);
    EXPECT_EQ(receiver.opened[0].userContextID, 0x51454C4Du);
    EXPECT_EQ(receiver.opened[0].blockSize, 27928u);

    EXPECT_TRUE(handler.onMessage(message("DataExchangeQueueClosed", [](IAttributeList& a) {
        // As a 64-bit attribute this is 4294967295, not -1. It is the largest value that fits an
        // unsigned 32-bit context ID and must be accepted, while the case table further down
        // expects a real -1 to be refused.
        a.setInt("UserContextID", 0xFFFFFFFF);
    })));
    EXPECT_EQ(receiver.closed, std::vector<DataExchangeUserContextID>{0xFFFFFFFFu});
}

TEST_F(ReceiverHandlerTest, DataBecomesOneBlockDeliveredOnTheCallingThread)
{
    const std::vector<std::byte> bytes{std::byte{1}, std::byte{2}, std::byte{3}};
    // The receiver asks for background delivery here, yet the block below must arrive with
    // onBackgroundThread false: the message form delivers within onMessage() whatever the receiver
    // wants.
    receiver.backgroundWanted = true;
    EXPECT_TRUE(handler.onMessage(message("DataExchange", [&](IAttributeList& a) {
        a.setInt("UserContextID", 42);
        a.setBinary("Data", bytes.data(), static_cast<uint32>(bytes.size()));
    })));
    ASSERT_EQ(receiver.blocks.size(), 1u);
    EXPECT_EQ(receiver.blocks[0].userContextID, 42u);
    EXPECT_FALSE(receiver.blocks[0].onBackgroundThread);
    ASSERT_EQ(receiver.blocks[0].contents.size(), 1u);
    EXPECT_EQ(receiver.blocks[0].contents[0], bytes);
    EXPECT_EQ(receiver.blocks[0].ids[0], 0u);
}

TEST_F(ReceiverHandlerTest, MalformedDataExchangeMessagesAreNotPassedOn)
{
    const std::vector<std::byte> bytes(8);
    struct Case {
        const char* name;
        const char* id;
        std::function<void(IAttributeList&)> fill;
    };
    // Each malformed case breaks a single thing. The context 1 << 32 is 4294967296, whose low 32
    // bits are zero, so a handler that merely truncated it would report context 0 instead of
    // refusing. The foreign ID is a prefix of two real ones, which catches a comparison that stops
    // early.
    const std::vector<Case> cases{
        {"opened without block size", "DataExchangeQueueOpened",
         [](IAttributeList& a) { a.setInt("UserContextID", 1); }},
        {"opened without context", "DataExchangeQueueOpened",
         [](IAttributeList& a) { a.setInt("BlockSize", 8); }},
        {"negative block size", "DataExchangeQueueOpened",
         [](IAttributeList& a) {
             a.setInt("UserContextID", 1);
             a.setInt("BlockSize", -1);
         }},
        {"context beyond 32 bits", "DataExchangeQueueClosed",
         [](IAttributeList& a) { a.setInt("UserContextID", int64{1} << 32); }},
        {"negative context", "DataExchangeQueueClosed",
         [](IAttributeList& a) { a.setInt("UserContextID", -1); }},
        {"data without bytes", "DataExchange",
         [](IAttributeList& a) { a.setInt("UserContextID", 1); }},
        {"data without context", "DataExchange",
         [&](IAttributeList& a) { a.setBinary("Data", bytes.data(), 8); }},
        {"foreign id", "DataExchangeQueue", [](IAttributeList& a) { a.setInt("UserContextID", 1); }},
        {"text message", "TextMessage", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(handler.onMessage(message(c.id, c.fill)));
    }
    EXPECT_EQ(calls(), 0u);
}

TEST_F(ReceiverHandlerTest, MissingMessagePartsAreRefused)
{
    EXPECT_FALSE(handler.onMessage(nullptr));

    const auto attributes = owned(static_cast<IAttributeList*>(new HostAttributeList()));
    attributes->setInt("UserContextID", 1);
    BareMessage withoutId(nullptr, attributes);
    EXPECT_FALSE(handler.onMessage(&withoutId));
    BareMessage withoutAttributes("DataExchangeQueueClosed", nullptr);
    EXPECT_FALSE(handler.onMessage(&withoutAttributes));

    // The message itself is complete, so the missing receiver is the only possible reason for the
    // refusal.
    DataExchangeReceiverHandler unbound(nullptr);
    EXPECT_FALSE(unbound.onMessage(message("DataExchangeQueueClosed", [](IAttributeList& a) {
        a.setInt("UserContextID", 1);
    })));
    EXPECT_EQ(calls(), 0u);
}

} // namespace
