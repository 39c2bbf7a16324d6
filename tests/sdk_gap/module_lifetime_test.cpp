/*
 * Checks that entries and exits are counted: the first enterModule() runs the registered
 * initialisers, the last leaveModule() runs the terminators, and nested calls only change the
 * count. The registered lambdas append marks to one string, so its text shows what ran and in
 * which order. Count and string are shared by the whole process, so the fixture requires a count
 * of zero at the start and restores it at the end.
 */
#include "sdk_gap/module_lifetime.h"

#include "public.sdk/source/main/moduleinit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string trace;

// Registered at static initialisation, as module code registers them; out of priority order.
const Steinberg::ModuleInitializer lateInit([] { trace += "I3"; }, 300);
const Steinberg::ModuleInitializer earlyInit([] { trace += "I1"; }, 100);
const Steinberg::ModuleInitializer defaultInit([] { trace += "I2"; });
const Steinberg::ModuleTerminator lateTerm([] { trace += "T2"; }, 200);
const Steinberg::ModuleTerminator earlyTerm([] { trace += "T1"; }, 10);

using orq::sdk_gap::enterModule;
using orq::sdk_gap::leaveModule;
using orq::sdk_gap::moduleLoadCount;

class ModuleLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(moduleLoadCount(), 0);
        trace.clear();
    }
    void TearDown() override
    {
        while (moduleLoadCount() > 0)
            leaveModule();
    }
};

TEST_F(ModuleLifetimeTest, FirstEntryRunsInitialisersByPriority)
{
    EXPECT_TRUE(enterModule());
    EXPECT_EQ(trace, "I1I3I2"); // default priority lies between 300 and the maximum
    EXPECT_TRUE(enterModule());
    EXPECT_EQ(trace, "I1I3I2");
    EXPECT_EQ(moduleLoadCount(), 2);
}

TEST_F(ModuleLifetimeTest, LastExitRunsTerminatorsByPriority)
{
    enterModule();
    enterModule();
    // Drops the initialisers' marks, so what follows comes from exits alone.
    trace.clear();
    EXPECT_TRUE(leaveModule());
    EXPECT_EQ(trace, "");
    EXPECT_TRUE(leaveModule());
    EXPECT_EQ(trace, "T1T2");
    EXPECT_EQ(moduleLoadCount(), 0);
}

TEST_F(ModuleLifetimeTest, UnmatchedExitFailsAndChangesNothing)
{
    enterModule();
    enterModule();
    EXPECT_TRUE(leaveModule());
    EXPECT_TRUE(leaveModule());
    trace.clear();
    EXPECT_FALSE(leaveModule());
    EXPECT_FALSE(leaveModule());
    EXPECT_EQ(moduleLoadCount(), 0);
    EXPECT_EQ(trace, "");

    // The counter did not go below zero, so the next entry is a first entry again.
    EXPECT_TRUE(enterModule());
    EXPECT_EQ(trace, "I1I3I2");
    EXPECT_TRUE(leaveModule());
    // A second cycle runs both lists again, so neither is used up by the first.
    EXPECT_EQ(trace, "I1I3I2T1T2");
}

} // namespace
