// The processor's side of the data exchange: the host's queue when the host context offers one,
// the message form otherwise, and the block calls of the audio thread in both.
#include "data_exchange_doubles.h"

#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vstaudioeffect.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#endif

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace orq::test::data_exchange;

// Handed over in the configuration and expected back unchanged from the host queue, the messages
// and the receiver.
constexpr DataExchangeUserContextID kContext = 0x51454C4D;

class TestEffect : public AudioEffect {
public:
    tresult PLUGIN_API process(ProcessData&) override { return kResultOk; }
};

// Runs fn on a thread of its own, as the host's audio thread would.
void onAudioThread(const std::function<void()>& fn)
{
    // Joining before returning makes everything fn wrote visible to the test, which can then read
    // it without locks. A failed ASSERT inside fn leaves only fn, not the test.
    std::thread audio(fn);
    audio.join();
}

class HandlerTest : public ::testing::Test {
protected:
    explicit HandlerTest(bool hostOffersQueue) : host(hostOffersQueue) {}

    // Builds a handler that is neither connected nor active. The callback captures this and reads
    // the fixture's fields when the handler calls it, so a test can still change sizes after
    // SetUp() as long as it does so before activation.
    void SetUp() override
    {
        handler = std::make_unique<DataExchangeHandler>(
            static_cast<IAudioProcessor*>(processor.get()),
            [this](DataExchangeHandler::Config& config, const ProcessSetup& forSetup) {
                // Counted before the decision, so a declined configuration shows up as a call too.
                ++configCalls;
                if (forSetup.processMode == kOffline)
                    return false;
                config.blockSize = blockSize;
                config.numBlocks = numBlocks;
                config.alignment = alignment;
                config.userContextID = kContext;
                return true;
            });
    }

    // The order matters: the queue is chosen during activation and needs the peer and the host
    // context by then. Activating first leaves the handler without a queue.
    void connectAndActivate(bool forceMessages = false)
    {
        handler->onConnect(&peer, host.context());
        handler->onActivate(setup, forceMessages);
    }

    // Audio thread: fills the current or a new block with value and sends it.
    bool sendFilled(std::byte value)
    {
        const DataExchangeBlock block = handler->getCurrentOrNewBlock();
        if (block == InvalidDataExchangeBlock)
            return false;
        // Fills the size the block reports, not the configured one: 64 bytes from the host's pool,
        // 48 from the message form with the default settings.
        std::memset(block.data, std::to_integer<int>(value), block.size);
        return handler->sendCurrentBlock();
    }

    // These three are read by the configuration callback at each activation.
    uint32 blockSize = 48;
    uint32 numBlocks = 3;
    uint32 alignment = 32;
    int configCalls = 0;
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    FakeHost host;
    RecordingPeer peer;
    IPtr<TestEffect> processor = owned(new TestEffect());
    std::unique_ptr<DataExchangeHandler> handler; // last: gone before the host and peer
};

class HostQueueTest : public HandlerTest {
protected:
    HostQueueTest() : HandlerTest(true) {}
};

class MessageQueueTest : public HandlerTest {
protected:
    MessageQueueTest() : HandlerTest(false) {}
};

TEST_F(HostQueueTest, OpensTheHostQueueWithTheConfigurationAndSendsNoMessage)
{
    connectAndActivate();
    EXPECT_EQ(configCalls, 1);
    EXPECT_EQ(host.opened, 1);
    // Cast to the same interface type first, because the effect's address and that of its
    // IAudioProcessor part may differ.
    EXPECT_EQ(host.openedBy, static_cast<IAudioProcessor*>(processor.get()));
    EXPECT_EQ(host.openedBlockSize, 48u);
    EXPECT_EQ(host.openedBlockCount, 3u);
    EXPECT_EQ(host.openedAlignment, 32u);
    EXPECT_EQ(host.openedContext, kContext);

    onAudioThread([&] { EXPECT_TRUE(sendFilled(std::byte{1})); });
    // Flushing and deactivating are the moments at which the message form would send something, so
    // the peer is checked after both.
    handler->flush();
    handler->onDeactivate();
    EXPECT_TRUE(peer.received.empty());
}

TEST_F(HostQueueTest, HandsOutTheLockedBlockUntilItIsSentOrDiscarded)
{
    connectAndActivate();
    onAudioThread([&] {
        const DataExchangeBlock first = handler->getCurrentOrNewBlock();
        ASSERT_NE(first, InvalidDataExchangeBlock);
        EXPECT_EQ(first.data, host.memory[0].data());
        EXPECT_EQ(first.size, FakeHost::kBlockBytes);
        // Asking again returns the block in hand without a second lock, so an audio callback can
        // call this repeatedly while filling one block.
        EXPECT_EQ(handler->getCurrentOrNewBlock(), first);
        EXPECT_EQ(host.locks, 1);

        EXPECT_TRUE(handler->sendCurrentBlock());
        ASSERT_EQ(host.sentCount, 1u);
        EXPECT_EQ(host.sent[0], first.blockID);

        // The first block is sent but not delivered, so the host still counts it as busy and hands
        // out the other one.
        const DataExchangeBlock second = handler->getCurrentOrNewBlock();
        ASSERT_NE(second, InvalidDataExchangeBlock);
        EXPECT_NE(second.blockID, first.blockID);
        EXPECT_TRUE(handler->discardCurrentBlock());
        EXPECT_EQ(host.discarded, 1);
        EXPECT_EQ(host.sentCount, 1u);

        // Nothing current any more.
        EXPECT_FALSE(handler->sendCurrentBlock());
        EXPECT_FALSE(handler->discardCurrentBlock());
    });
}

TEST_F(HostQueueTest, NoBlockWhileTheHostHasNoneFree)
{
    connectAndActivate();
    onAudioThread([&] {
        // The host has two blocks although three were configured; its pool decides, so the third
        // request finds nothing.
        EXPECT_TRUE(sendFilled(std::byte{1}));
        EXPECT_TRUE(sendFilled(std::byte{2}));
        EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);
        host.deliver();
        EXPECT_NE(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);
    });
}

TEST_F(HostQueueTest, DeactivationReactivationAndDestructionCloseTheQueue)
{
    connectAndActivate();
    handler->onDeactivate();
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(host.closedQueue, FakeHost::kQueue);
    EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);

    handler->onActivate(setup);
    // Opened so far: once at the start and twice here. Closed: once by deactivation and once by
    // this second activation. The open queue left over is closed by the destructor, which makes
    // both counts 3.
    handler->onActivate(setup); // the earlier queue is closed first
    EXPECT_EQ(host.opened, 3);
    EXPECT_EQ(host.closed, 2);
    handler.reset();
    EXPECT_EQ(host.closed, 3);
}

TEST_F(HostQueueTest, NoQueueWhenTheConfigurationDeclines)
{
    setup.processMode = kOffline;
    connectAndActivate();
    // The callback was asked once and said no, so the host was never approached.
    EXPECT_EQ(configCalls, 1);
    EXPECT_EQ(host.opened, 0);
    EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);

    setup.processMode = kRealtime;
    // A size of 0 counts as a refusal even though the callback returns true. The empty peer list
    // at the end shows that neither refusal falls back to messages.
    blockSize = 0;
    handler->onActivate(setup);
    EXPECT_EQ(host.opened, 0);
    EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);
    EXPECT_TRUE(peer.received.empty());
}

TEST_F(HostQueueTest, DisabledHandlerHandsOutNoBlock)
{
    connectAndActivate();
    EXPECT_TRUE(handler->isEnabled());
    handler->enable(false);
    EXPECT_FALSE(handler->isEnabled());
    onAudioThread([&] {
        EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);
        // A disabled handler does not even ask the host for a block.
        EXPECT_EQ(host.locks, 0);
        // Enabling takes effect on the open queue, without a new activation.
        handler->enable(true);
        EXPECT_NE(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);
    });
}

TEST_F(HostQueueTest, RefusedOrBypassedHostQueueFallsBackToMessages)
{
    struct Case {
        bool refuse;
        bool force;
        int hostOpens;
    };
    // A refused queue was asked for once; a forced message form never asks, hence 1 and 0 opens.
    for (const Case c : {Case{true, false, 1}, Case{false, true, 0}}) {
        SCOPED_TRACE(c.refuse ? "refused" : "forced");
        // Starts each case with a new handler. The old one is destroyed here, so anything it sends
        // on its way out reaches the peer before received is cleared below.
        SetUp();
        host.opened = 0;
        host.refuseQueue = c.refuse;
        peer.received.clear();
        connectAndActivate(c.force);
        EXPECT_EQ(host.opened, c.hostOpens);
        onAudioThread([&] { EXPECT_TRUE(sendFilled(std::byte{5})); });
        // Although the host offers a queue in both cases, the blocks have to come from the
        // handler's own memory.
        EXPECT_EQ(host.locks, 0);
        handler->flush();
        ASSERT_EQ(peer.withId("DataExchangeQueueOpened").size(), 1u);
        ASSERT_EQ(peer.withId("DataExchange").size(), 1u);
    }
}

TEST_F(MessageQueueTest, AnnouncesTheQueueAndItsClosing)
{
    connectAndActivate();
    // The announcement goes out during activation, without waiting for a flush.
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].id, "DataExchangeQueueOpened");
    EXPECT_EQ(peer.received[0].userContextID, int64{kContext});
    EXPECT_EQ(peer.received[0].blockSize, 48);

    handler->onDeactivate();
    ASSERT_EQ(peer.received.size(), 2u);
    EXPECT_EQ(peer.received[1].id, "DataExchangeQueueClosed");
    EXPECT_EQ(peer.received[1].userContextID, int64{kContext});
    // The closing message carries only the context, so the recorded block size stays empty.
    EXPECT_EQ(peer.received[1].blockSize, std::nullopt);
}

TEST_F(MessageQueueTest, FilledBlocksAreSentInOrderOnTheUiThreadOnly)
{
    connectAndActivate();
    onAudioThread([&] {
        EXPECT_TRUE(sendFilled(std::byte{1}));
        EXPECT_TRUE(sendFilled(std::byte{2}));
    });
    EXPECT_TRUE(peer.withId("DataExchange").empty()); // the audio thread sends nothing

    // Sends the waiting blocks from the calling thread, in the order they were filled.
    handler->flush();
    const auto sent = peer.withId("DataExchange");
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].thread, std::this_thread::get_id());
        EXPECT_EQ(sent[i].userContextID, int64{kContext});
        ASSERT_TRUE(sent[i].data.has_value());
        EXPECT_EQ(sent[i].data->size(), 48u);
        // Block 0 was filled with 1 and block 1 with 2, so i + 1 checks both the order and the
        // whole content.
        EXPECT_EQ(*sent[i].data,
                  std::vector<std::byte>(48, static_cast<std::byte>(i + 1)));
    }
    // A block leaves the queue once it is sent, so a second flush finds nothing.
    handler->flush();
    EXPECT_EQ(peer.withId("DataExchange").size(), 2u);
}

TEST_F(MessageQueueTest, PoolRunsOutUntilTheBlocksAreSent)
{
    connectAndActivate();
    onAudioThread([&] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(sendFilled(std::byte{3}));
        // All three configured blocks are filled and waiting. Only the flush below, on the UI
        // thread, returns them to the audio thread.
        EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);
    });
    handler->flush();
    onAudioThread([&] { EXPECT_TRUE(sendFilled(std::byte{4})); });
}

TEST_F(MessageQueueTest, DiscardedBlockIsReusedAndNeverSent)
{
    connectAndActivate();
    onAudioThread([&] {
        const DataExchangeBlock first = handler->getCurrentOrNewBlock();
        ASSERT_NE(first, InvalidDataExchangeBlock);
        EXPECT_TRUE(handler->discardCurrentBlock());
        // The same address shows that a discard puts the block back at once, with no flush in
        // between.
        EXPECT_EQ(handler->getCurrentOrNewBlock().data, first.data);
        EXPECT_TRUE(handler->discardCurrentBlock());
    });
    handler->flush();
    EXPECT_TRUE(peer.withId("DataExchange").empty());
}

TEST_F(MessageQueueTest, BlocksAreAlignedDistinctAndOfTheConfiguredSize)
{
    // 100 is not a multiple of 64, so blocks laid end to end would miss the alignment: the second
    // would start at offset 100, which leaves 36. Each needs padding up to 128 bytes.
    blockSize = 100;
    alignment = 64;
    connectAndActivate();
    onAudioThread([&] {
        std::vector<void*> seen;
        for (int i = 0; i < 3; ++i) {
            const DataExchangeBlock block = handler->getCurrentOrNewBlock();
            ASSERT_NE(block, InvalidDataExchangeBlock);
            EXPECT_EQ(block.size, 100u);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data) % 64, 0u);
            for (void* earlier : seen)
                EXPECT_NE(block.data, earlier);
            seen.push_back(block.data);
            // Writing the whole block must stay inside it (the sanitizers watch this).
            std::memset(block.data, 0xAB, block.size);
            // Sent but not flushed, so no block returns to the pool and the three addresses have
            // to differ.
            EXPECT_TRUE(handler->sendCurrentBlock());
        }
    });
}

TEST_F(MessageQueueTest, DeactivationSendsWhatIsPendingBeforeClosing)
{
    connectAndActivate();
    onAudioThread([&] { EXPECT_TRUE(sendFilled(std::byte{6})); });
    handler->onDeactivate();
    // No flush was called: deactivation itself sends the waiting block, and does so before it
    // announces the closing.
    ASSERT_EQ(peer.received.size(), 3u);
    EXPECT_EQ(peer.received[0].id, "DataExchangeQueueOpened");
    EXPECT_EQ(peer.received[1].id, "DataExchange");
    EXPECT_EQ(peer.received[2].id, "DataExchangeQueueClosed");
    EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);
}

TEST_F(MessageQueueTest, WithoutAPeerNothingIsSentButBlocksStillCycle)
{
    // Never connected: no queue at all.
    handler->onActivate(setup);
    EXPECT_EQ(handler->getCurrentOrNewBlock(), InvalidDataExchangeBlock);

    // Disconnected while active: the audio thread keeps its blocks, nothing reaches the old peer.
    connectAndActivate();
    handler->onDisconnect(&peer);
    // Drops the messages sent up to the disconnection, so whatever is found at the end came later.
    peer.received.clear();
    // Nine blocks pass through a pool of three, which works only if flush() frees them although
    // nobody receives them.
    for (int round = 0; round < 3; ++round) {
        onAudioThread([&] {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(sendFilled(std::byte{7}));
        });
        handler->flush();
    }
    handler->onDeactivate();
    EXPECT_TRUE(peer.received.empty());
}

TEST_F(MessageQueueTest, ReceiverHandlerGetsTheQueueAndBlocksBack)
{
    // Declared before the receiver handler, which keeps a pointer to it, so that it is destroyed
    // after it.
    RecordingReceiver receiver;
    DataExchangeReceiverHandler receiverHandler(&receiver);
    peer.forwardTo = &receiverHandler;

    connectAndActivate();
    onAudioThread([&] { EXPECT_TRUE(sendFilled(std::byte{9})); });
    handler->flush();
    // Has to happen inside the test: the peer outlives receiverHandler, and a closing message sent
    // later would be forwarded through a dangling pointer.
    handler->onDeactivate();

    ASSERT_EQ(receiver.opened.size(), 1u);
    EXPECT_EQ(receiver.opened[0].userContextID, kContext);
    EXPECT_EQ(receiver.opened[0].blockSize, 48u);
    ASSERT_EQ(receiver.blocks.size(), 1u);
    EXPECT_EQ(receiver.blocks[0].userContextID, kContext);
    // The receiver asks for a background thread by default, yet blocks that come as messages are
    // passed on during notify(), on the thread that flushed.
    EXPECT_FALSE(receiver.blocks[0].onBackgroundThread);
    ASSERT_EQ(receiver.blocks[0].contents.size(), 1u);
    EXPECT_EQ(receiver.blocks[0].contents[0], std::vector<std::byte>(48, std::byte{9}));
    EXPECT_EQ(receiver.closed, std::vector<DataExchangeUserContextID>{kContext});
}

// Both forms: the audio thread's block calls never allocate.
TEST_F(HostQueueTest, BlockCallsDoNotAllocate)
{
    connectAndActivate();
    onAudioThread([&] {
        // Opened after activation and inside the thread's function, so the memory for the queue
        // and the thread is not counted.
        const orq::test::AllocationScope scope;
        for (int i = 0; i < 4; ++i) {
            handler->getCurrentOrNewBlock();
            // The repeated call covers the path that returns the current block without locking a
            // new one.
            handler->getCurrentOrNewBlock();
            handler->sendCurrentBlock();
            // Frees the sent block; without this the host's two blocks would be used up in the
            // second pass.
            host.deliver();
            handler->getCurrentOrNewBlock();
            handler->discardCurrentBlock();
        }
        // Shows that the sends took place, so the zero counts do not come from calls that gave up
        // early.
        EXPECT_EQ(host.sentCount, 4u);
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.deallocations(), 0u);
    });
}

TEST_F(MessageQueueTest, BlockCallsDoNotAllocate)
{
    connectAndActivate();
    for (int round = 0; round < 3; ++round) {
        onAudioThread([&] {
            const orq::test::AllocationScope scope;
            // Four passes over three blocks: the fourth finds the pool empty, so the failing path
            // is checked for allocations too. That is why the result of sendFilled() is not tested
            // here.
            for (int i = 0; i < 4; ++i) {
                handler->getCurrentOrNewBlock();
                handler->discardCurrentBlock();
                sendFilled(std::byte{1});
            }
            EXPECT_EQ(scope.allocations(), 0u);
            EXPECT_EQ(scope.deallocations(), 0u);
        });
        // Outside the counted scope, since sending builds messages and the peer stores copies of
        // them.
        handler->flush();
    }
    EXPECT_EQ(peer.withId("DataExchange").size(), 9u); // three blocks a round
}

// The audio thread fills and hands over blocks while the UI thread sends them: every block
// arrives once, whole and in order.
TEST_F(MessageQueueTest, AudioAndUiThreadsShareTheRingWithoutLosingOrder)
{
    // 2000 blocks through a pool of four reuse each slot many times over, about 500 rounds.
    blockSize = 64;
    numBlocks = 4;
    connectAndActivate();
    constexpr std::uint64_t kBlocks = 2000;
    std::atomic<bool> done{false};
    // Not atomic: only the audio thread writes it, and the test reads it after join().
    std::uint64_t sentCount = 0;
    std::thread audio([&] {
        // The number is advanced at the end of the body, so a pass that finds no free block tries
        // again with the same one.
        for (std::uint64_t sequence = 1; sequence <= kBlocks;) {
            const DataExchangeBlock block = handler->getCurrentOrNewBlock();
            if (block == InvalidDataExchangeBlock) {
                std::this_thread::yield();
                continue;
            }
            // Fills the block with the low byte of the number, then puts the full number over the
            // first 8 bytes; the other order would wipe it out. For 300 the filler is 300 & 0xFF =
            // 44.
            std::memset(block.data, static_cast<int>(sequence & 0xFF), block.size);
            std::memcpy(block.data, &sequence, sizeof sequence);
            if (handler->sendCurrentBlock())
                ++sentCount;
            ++sequence;
        }
        // Set after the last send, so once the loop below sees it no further block can appear.
        done = true;
    });
    while (!done) {
        handler->flush();
        std::this_thread::yield();
    }
    audio.join();
    // Picks up blocks sent after the loop's last flush but before it saw done.
    handler->flush();

    const auto sent = peer.withId("DataExchange");
    EXPECT_EQ(sentCount, kBlocks);
    ASSERT_EQ(sent.size(), kBlocks);
    std::uint64_t expected = 0;
    for (const auto& message : sent) {
        ASSERT_TRUE(message.data.has_value());
        ASSERT_EQ(message.data->size(), 64u);
        std::uint64_t sequence = 0;
        std::memcpy(&sequence, message.data->data(), sizeof sequence);
        // expected is raised before the comparison, so the numbers must run 1, 2, 3 and so on; a
        // lost, repeated or swapped block fails at once.
        ASSERT_EQ(sequence, ++expected);
        // Bytes 8 to 63 must still hold the filler, which catches a block reused while it was
        // being copied.
        for (std::size_t i = sizeof sequence; i < message.data->size(); ++i)
            ASSERT_EQ((*message.data)[i], static_cast<std::byte>(sequence & 0xFF));
    }
}

#ifdef _WIN32
// Serves the calling thread's message queue until done() or the time runs out.
bool pumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so work that finishes in the last pass still
    // counts as success.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        // PeekMessageW returns at once when the queue is empty, where GetMessageW would wait and
        // could overrun the deadline. A null window takes messages for any window of this thread.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Gives up the processor between passes instead of spinning until the timer is due.
        Sleep(1);
    }
    return true;
}

TEST_F(MessageQueueTest, TimerOnTheActivatingThreadSendsTheBlocks)
{
    // Activation runs on the test's thread, so the timer's messages arrive in the queue that is
    // pumped below.
    connectAndActivate();
    onAudioThread([&] {
        EXPECT_TRUE(sendFilled(std::byte{1}));
        EXPECT_TRUE(sendFilled(std::byte{2}));
    });
    EXPECT_TRUE(peer.withId("DataExchange").empty());
    // flush() is never called here; the timer alone has to send both blocks. Five seconds is an
    // upper limit, and the wait ends as soon as they are there.
    ASSERT_TRUE(pumpMessagesUntil([&] { return peer.withId("DataExchange").size() == 2; },
                                  std::chrono::seconds(5)));
    for (const auto& message : peer.withId("DataExchange"))
        EXPECT_EQ(message.thread, std::this_thread::get_id());

    // After deactivation and destruction the timer is gone: pumping calls nothing.
    handler->onDeactivate();
    handler.reset();
    // Taken after the closing message, so a difference can only come from a timer that is still
    // running.
    const std::size_t before = peer.received.size();
    // The condition is never met, so this pumps for the full 100 ms and its false result is
    // expected.
    pumpMessagesUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(peer.received.size(), before);
}
#endif

} // namespace
