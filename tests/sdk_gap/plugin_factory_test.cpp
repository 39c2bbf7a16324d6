/*
 * Exercises CPluginFactory directly, without loading a module. Class records go in with a create
 * function and a context, are read back in 8-bit and Unicode form, and lead to instances through
 * createInstance(). The context is the address of a counter that test objects increment when
 * destroyed, so leaked or surplus references show up as a wrong number. Most tests use a fresh
 * factory from the fixture; the last one works on the global gPluginFactory, which must be null
 * before it and is null again after it.
 */
#include "public.sdk/source/main/pluginfactory.h"

#include "base/source/fobject.h"
#include "pluginterfaces/base/smartpointer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Steinberg;

// An instance that counts its destruction, so a test sees the factory release what it created.
class Counted : public FObject {
public:
    explicit Counted(int& destroyedCount) : destroyed(destroyedCount) {}
    ~Counted() override { ++destroyed; }

private:
    // Held by reference, so the counter must outlive the object.
    int& destroyed;
};

// The context arrives exactly as given at registration and is dereferenced unchecked, so each
// successful registration with this function passes the address of an int. The new object starts
// with one reference, which belongs to the caller.
FUnknown* createCounted(void* context)
{
    return new Counted(*static_cast<int*>(context));
}

// Plays a create function that fails. It ignores its context, so it can be registered without one.
FUnknown* createNothing(void*)
{
    return nullptr;
}

const FUID kFirst(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const FUID kSecond(0x55555555, 0x66666666, 0x77777777, 0x88888888);

// The record's constructor copies the strings into fixed arrays, so the arguments need not outlive
// the call.
PClassInfo2 record(const FUID& cid, const char* name, const char* subCategories)
{
    return PClassInfo2(cid, PClassInfo::kManyInstances, "Audio Module Class", name, 1,
                       subCategories, "Vendor", "1.2.3", "VST 3.8.1");
}

// Reads up to the terminating zero, so an unterminated field would run on into its neighbour.
std::u16string text(const char16* value)
{
    return std::u16string(reinterpret_cast<const char16_t*>(value));
}

class PluginFactoryTest : public ::testing::Test {
protected:
    IPtr<CPluginFactory> factory =
        owned(new CPluginFactory(PFactoryInfo("ORQ", "https://orq.invalid", "", PFactoryInfo::kUnicode)));
    int destroyed = 0;
};

TEST_F(PluginFactoryTest, ReportsFactoryInfoAsGiven)
{
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "ORQ");
    EXPECT_STREQ(info.url, "https://orq.invalid");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, KeepsClassesInRegistrationOrderInEveryRecordForm)
{
    const PClassInfo2 first = record(kFirst, "First", "Fx|Dynamics");
    ASSERT_TRUE(factory->registerClass(&first, createCounted, &destroyed));
    {
        // The factory keeps its own copy: the caller's record may go away.
        const PClassInfo2 second = record(kSecond, "Second", "");
        ASSERT_TRUE(factory->registerClass(&second, createCounted, &destroyed));
    }
    ASSERT_EQ(factory->countClasses(), 2);

    PClassInfo2 info2;
    ASSERT_EQ(factory->getClassInfo2(0, &info2), kResultOk);
    // Compares the whole structure, including the bytes behind each string's terminator, so the
    // record must come back as an exact copy.
    EXPECT_EQ(std::memcmp(&info2, &first, sizeof(PClassInfo2)), 0);
    ASSERT_EQ(factory->getClassInfo2(1, &info2), kResultOk);
    EXPECT_TRUE(FUnknownPrivate::iidEqual(info2.cid, kSecond.toTUID()));
    EXPECT_STREQ(info2.name, "Second");
    EXPECT_STREQ(info2.subCategories, "");

    PClassInfo info1;
    ASSERT_EQ(factory->getClassInfo(0, &info1), kResultOk);
    EXPECT_TRUE(FUnknownPrivate::iidEqual(info1.cid, kFirst.toTUID()));
    EXPECT_EQ(info1.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(info1.category, "Audio Module Class");
    EXPECT_STREQ(info1.name, "First");

    PClassInfoW infoW;
    // The class was registered with an 8-bit record, so these wide strings are converted by the
    // factory.
    ASSERT_EQ(factory->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_TRUE(FUnknownPrivate::iidEqual(infoW.cid, kFirst.toTUID()));
    EXPECT_EQ(infoW.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(infoW.category, "Audio Module Class");
    EXPECT_EQ(text(infoW.name), u"First");
    EXPECT_EQ(infoW.classFlags, 1u);
    EXPECT_STREQ(infoW.subCategories, "Fx|Dynamics");
    EXPECT_EQ(text(infoW.vendor), u"Vendor");
    EXPECT_EQ(text(infoW.version), u"1.2.3");
    EXPECT_EQ(text(infoW.sdkVersion), u"VST 3.8.1");
}

TEST_F(PluginFactoryTest, RefusesIndicesAndRecordsOutOfRange)
{
    const PClassInfo2 first = record(kFirst, "First", "");
    ASSERT_TRUE(factory->registerClass(&first, createCounted, &destroyed));
    PClassInfo info1;
    PClassInfo2 info2;
    PClassInfoW infoW;
    // With one class registered only index 0 is valid; these are the nearest values on either
    // side.
    for (const int32 index : {-1, 1}) {
        EXPECT_EQ(factory->getClassInfo(index, &info1), kInvalidArgument) << index;
        EXPECT_EQ(factory->getClassInfo2(index, &info2), kInvalidArgument) << index;
        EXPECT_EQ(factory->getClassInfoUnicode(index, &infoW), kInvalidArgument) << index;
    }
    // The index is valid here, so the null pointer alone causes the refusal.
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, RegistersVersionOneAndUnicodeRecords)
{
    const PClassInfo plain(kFirst, 1, "Service", "Plain");
    ASSERT_TRUE(factory->registerClass(&plain, createCounted, &destroyed));
    // The vendor and SDK version are null, which the record's constructor accepts. The accent in
    // the name makes it a string that plain ASCII can't hold.
    const PClassInfoW wide(kSecond, PClassInfo::kManyInstances, "Service",
                           reinterpret_cast<const char16*>(u"Wide \u00e9"), 0, "", nullptr,
                           reinterpret_cast<const char16*>(u"2.0"), nullptr);
    ASSERT_TRUE(factory->registerClass(&wide, createCounted, &destroyed));

    PClassInfo2 info2;
    ASSERT_EQ(factory->getClassInfo2(0, &info2), kResultOk);
    EXPECT_STREQ(info2.name, "Plain");
    EXPECT_EQ(info2.cardinality, 1);
    // A version-one record has no version field, so the factory must supply an empty string rather
    // than stale memory.
    EXPECT_STREQ(info2.version, "");
    PClassInfoW infoW;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(text(infoW.name), u"Plain");

    // A Unicode record has no 8-bit form.
    EXPECT_EQ(factory->getClassInfo2(1, &info2), kResultFalse);
    PClassInfo info1;
    // The answer is kResultFalse and not kInvalidArgument because index 1 does exist; a caller can
    // still ask for the Unicode form.
    EXPECT_EQ(factory->getClassInfo(1, &info1), kResultFalse);
    ASSERT_EQ(factory->getClassInfoUnicode(1, &infoW), kResultOk);
    EXPECT_EQ(text(infoW.name), u"Wide \u00e9");
    EXPECT_EQ(text(infoW.version), u"2.0");
}

TEST_F(PluginFactoryTest, WidensFieldsThatFillTheirWholeArrayWithoutOverrunning)
{
    // strncpy8 leaves a field of full length unterminated; the UTF-16 copy must stop at the field's
    // end and still be terminated.
    const std::string longName(PClassInfo::kNameSize + 10, 'n');
    // Both strings are ten characters too long, so the record's constructor cuts them and fills
    // the arrays to the last byte.
    const std::string longVersion(PClassInfo2::kVersionSize + 10, 'v');
    PClassInfo2 full(kFirst, 1, "Audio Module Class", longName.c_str(), 0, "", "Vendor",
                     longVersion.c_str(), "VST 3.8.1");
    ASSERT_TRUE(factory->registerClass(&full, createCounted, &destroyed));

    PClassInfoW infoW;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &infoW), kResultOk);
    // One place is lost to the terminator. With a name size of 64, 74 characters go in, 64 are
    // stored and 63 come back.
    EXPECT_EQ(text(infoW.name), std::u16string(PClassInfo::kNameSize - 1, u'n'));
    EXPECT_EQ(text(infoW.version), std::u16string(PClassInfo2::kVersionSize - 1, u'v'));
    // The fields on either side of the overlong version must come out intact.
    EXPECT_EQ(text(infoW.vendor), u"Vendor");
    EXPECT_EQ(text(infoW.sdkVersion), u"VST 3.8.1");
}

TEST_F(PluginFactoryTest, RefusesIncompleteAndRepeatedRegistrations)
{
    const PClassInfo2 first = record(kFirst, "First", "");
    // The cast selects one of the registerClass() overloads, since a bare nullptr would fit
    // several.
    EXPECT_FALSE(factory->registerClass(static_cast<const PClassInfo2*>(nullptr), createCounted));
    EXPECT_FALSE(factory->registerClass(&first, nullptr));
    EXPECT_FALSE(factory->isClassRegistered(kFirst));

    EXPECT_TRUE(factory->registerClass(&first, createCounted, &destroyed));
    // A repeated class ID is refused and doesn't replace the first entry, so the count below stays
    // at one.
    EXPECT_FALSE(factory->registerClass(&first, createCounted, &destroyed));
    EXPECT_TRUE(factory->isClassRegistered(kFirst));
    EXPECT_FALSE(factory->isClassRegistered(kSecond));
    EXPECT_EQ(factory->countClasses(), 1);

    factory->removeAllClasses();
    EXPECT_EQ(factory->countClasses(), 0);
    EXPECT_FALSE(factory->isClassRegistered(kFirst));
}

TEST_F(PluginFactoryTest, CreatesInstancesWithOneReferenceForTheCaller)
{
    const PClassInfo2 first = record(kFirst, "First", "");
    ASSERT_TRUE(factory->registerClass(&first, createCounted, &destroyed));

    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(kFirst, FUnknown::iid, &object), kResultOk);
    auto* instance = static_cast<FUnknown*>(object);
    ASSERT_NE(instance, nullptr);
    // The new object's own reference must have been given up once the query added the caller's. If
    // the factory had kept it, this would return 1 and the object would survive.
    EXPECT_EQ(instance->release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(PluginFactoryTest, ReportsFailedCreationWithoutLeaking)
{
    const PClassInfo2 first = record(kFirst, "First", "");
    const PClassInfo2 second = record(kSecond, "Second", "");
    ASSERT_TRUE(factory->registerClass(&first, createCounted, &destroyed));
    ASSERT_TRUE(factory->registerClass(&second, createNothing));
    const FUID unknown(1, 2, 3, 4);

    // The IDs are held by reference, so they must outlive the table; they are the constants above
    // and the local declared before it.
    struct Case {
        const char* what;
        const FUID& cid;
        const FUID& iid;
        tresult expected;
    };
    // Only the second case creates an object: the create function succeeds, the query for the
    // interface fails and the object is released, which takes the counter to 1. The other two fail
    // before any object exists.
    const Case cases[] = {
        {"unknown class", unknown, FUnknown::iid, kNoInterface},
        {"interface the class lacks", kFirst, IPluginFactory::iid, kNoInterface},
        {"create function fails", kSecond, FUnknown::iid, kOutOfMemory},
    };
    for (const Case& c : cases) {
        void* object = &destroyed; // must be cleared
        EXPECT_EQ(factory->createInstance(c.cid, c.iid, &object), c.expected) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    // The instance created for the missing interface was released again.
    EXPECT_EQ(destroyed, 1);

    void* object = &destroyed;
    EXPECT_EQ(factory->createInstance(nullptr, FUnknown::iid, &object), kInvalidArgument);
    EXPECT_EQ(object, nullptr);
    // With no place to store the result, the call must fail without writing through the null
    // pointer.
    EXPECT_EQ(factory->createInstance(kFirst, FUnknown::iid, nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, AnswersForEveryFactoryInterface)
{
    for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid,
                            &IPluginFactory3::iid}) {
        void* object = nullptr;
        ASSERT_EQ(factory->queryInterface(*iid, &object), kResultOk);
        // The factory interfaces form a single chain of inheritance, so one address serves for all
        // of them.
        EXPECT_EQ(object, static_cast<IPluginFactory3*>(factory.get()));
        // Balances the reference that the successful query added; otherwise the factory would
        // outlive the fixture.
        factory->release();
    }
    void* object = &destroyed;
    EXPECT_EQ(factory->queryInterface(FUID(1, 2, 3, 4), &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
}

TEST_F(PluginFactoryTest, HoldsTheHostContextUntilReplacedOrDestroyed)
{
    // A raw pointer, so the test itself owns the first reference and has to release it below.
    auto* context = new Counted(destroyed);
    ASSERT_EQ(factory->setHostContext(context), kResultOk);
    // The test's reference plus the factory's own. Passing null afterwards drops the factory's
    // share.
    EXPECT_EQ(context->getRefCount(), 2);
    ASSERT_EQ(factory->setHostContext(nullptr), kResultOk);
    EXPECT_EQ(context->getRefCount(), 1);

    ASSERT_EQ(factory->setHostContext(context), kResultOk);
    // From here the factory is the only owner, so the context must still be alive on the next
    // line.
    context->release();
    EXPECT_EQ(destroyed, 0);
    // Released inside the test so that the effect on the counter can be checked.
    factory = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(PluginFactoryLifetime, ClearsTheModuleFactoryWhenTheLastReferenceGoes)
{
    ASSERT_EQ(gPluginFactory, nullptr);
    gPluginFactory = new CPluginFactory(PFactoryInfo("ORQ", "", "", PFactoryInfo::kUnicode));
    // A second pointer is needed because the global is reset when the object dies. After the final
    // release it dangles and isn't used again.
    CPluginFactory* created = gPluginFactory;
    EXPECT_EQ(created->addRef(), 2u);
    EXPECT_EQ(created->release(), 1u);
    // Releasing a reference that isn't the last must leave the global alone.
    EXPECT_EQ(gPluginFactory, created);
    EXPECT_EQ(created->release(), 0u);
    EXPECT_EQ(gPluginFactory, nullptr);
}

} // namespace
