/*
 * Keeps a list of class records and serves the host from it, by index for enumeration and by class
 * ID for creation. The registerClass overloads convert their record and end in addClass, which
 * stores an 8-bit and a UTF-16 form side by side, so the info getters only copy. ID lookups
 * compare the UTF-16 form because it is filled for every registration. The factory lives by its
 * reference count: the last release deletes it, and the destructor then drops the host context.
 */
#include "public.sdk/source/main/pluginfactory.h"

#include <cstring>
#include <span>

Steinberg::CPluginFactory* gPluginFactory = nullptr;

namespace Steinberg {
namespace {

// Widens an 8-bit field into a UTF-16 field byte by byte, stopping at the terminator or the end of
// either field and always terminating the result.
void widen(std::span<const char8> source, std::span<char16> target)
{
    std::size_t i = 0;
    // The i + 1 bound keeps one slot for the terminator, so a 64-unit target takes at most 63
    // characters. The cast through unsigned char prevents sign extension: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9. The target needs at least one element, since the terminator is written
    // even for empty text.
    for (; i + 1 < target.size() && i < source.size() && source[i] != 0; ++i)
        target[i] = static_cast<char16>(static_cast<unsigned char>(source[i]));
    target[i] = 0;
}

PClassInfoW toUnicode(const PClassInfo2& ascii)
{
    PClassInfoW wide;
    std::memcpy(wide.cid, ascii.cid, sizeof(TUID));
    wide.cardinality = ascii.cardinality;
    std::memcpy(wide.category, ascii.category, sizeof(wide.category));
    widen(ascii.name, wide.name);
    wide.classFlags = ascii.classFlags;
    std::memcpy(wide.subCategories, ascii.subCategories, sizeof(wide.subCategories));
    widen(ascii.vendor, wide.vendor);
    widen(ascii.version, wide.version);
    widen(ascii.sdkVersion, wide.sdkVersion);
    return wide;
}

// Fields that the older record lacks, such as vendor, version and subcategories, keep the zero
// values of a new PClassInfo2.
PClassInfo2 fromVersion1(const PClassInfo& info)
{
    PClassInfo2 ascii;
    std::memcpy(ascii.cid, info.cid, sizeof(TUID));
    ascii.cardinality = info.cardinality;
    std::memcpy(ascii.category, info.category, sizeof(ascii.category));
    std::memcpy(ascii.name, info.name, sizeof(ascii.name));
    return ascii;
}

} // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

CPluginFactory::~CPluginFactory()
{
    // The global may already point to another factory, which must stay registered.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
    setHostContext(nullptr);
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr)
        return false;
    const PClassInfo2 ascii = fromVersion1(*info);
    return addClass({ascii, toUnicode(ascii), createFunc, context, false});
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr)
        return false;
    return addClass({*info, toUnicode(*info), createFunc, context, false});
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr)
        return false;
    // The 8-bit record stays empty here; the true flag makes getClassInfo and getClassInfo2 answer
    // kResultFalse for this entry.
    return addClass({PClassInfo2{}, *info, createFunc, context, true});
}

bool CPluginFactory::addClass(const ClassEntry& entry)
{
    // A repeated class ID would make createInstance ambiguous.
    if (entry.createFunc == nullptr || findClass(entry.info16.cid) != nullptr)
        return false;
    classes.push_back(entry);
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid)
{
    return findClass(cid.toTUID()) != nullptr;
}

void CPluginFactory::removeAllClasses()
{
    classes.clear();
}

// The result points into the vector, so it is valid only until the next registration or
// removeAllClasses.
const CPluginFactory::ClassEntry* CPluginFactory::findClass(const TUID cid) const
{
    for (const ClassEntry& entry : classes) {
        if (FUnknownPrivate::iidEqual(entry.info16.cid, cid))
            return &entry;
    }
    return nullptr;
}

const CPluginFactory::ClassEntry* CPluginFactory::classAt(int32 index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= classes.size())
        return nullptr;
    return &classes[static_cast<std::size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID queriedIid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // The four interfaces form a single inheritance chain, so one IPluginFactory3 pointer serves
    // all of them.
    if (FUnknownPrivate::iidEqual(queriedIid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(queriedIid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(queriedIid, IPluginFactory2::iid) ||
        FUnknownPrivate::iidEqual(queriedIid, IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef()
{
    return ++refCount;
}

uint32 PLUGIN_API CPluginFactory::release()
{
    // The new count is kept in a local because refCount no longer exists after delete this.
    const uint32 remaining = --refCount;
    if (remaining == 0)
        delete this;
    return remaining;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr)
        return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* entry = classAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    *info = PClassInfo{};
    // The caller's record has been cleared by now, so a Unicode entry yields an empty record along
    // with kResultFalse.
    if (entry->isUnicode)
        return kResultFalse; // its strings exist only in UTF-16
    std::memcpy(info->cid, entry->info8.cid, sizeof(TUID));
    info->cardinality = entry->info8.cardinality;
    std::memcpy(info->category, entry->info8.category, sizeof(info->category));
    std::memcpy(info->name, entry->info8.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* entry = classAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    *info = entry->info8;
    return entry->isUnicode ? kResultFalse : kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* entry = classAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    *info = entry->info16;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString interfaceIid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || interfaceIid == nullptr)
        return kInvalidArgument;
    // Despite the string type, cid must point to the 16 raw bytes of a class ID, not to its text
    // form; interfaceIid is likewise passed on as raw bytes.
    const ClassEntry* entry = findClass(cid);
    if (entry == nullptr)
        return kNoInterface;
    FUnknown* instance = entry->createFunc(entry->context);
    if (instance == nullptr)
        return kOutOfMemory;
    // The new instance arrives with one reference; queryInterface hands the caller its own.
    const tresult result = instance->queryInterface(interfaceIid, obj);
    // Dropping the creation reference leaves the caller as owner after a successful query; after a
    // failed one it gives up the only reference, so the unused object is not leaked.
    instance->release();
    if (result != kResultOk) {
        *obj = nullptr;
        return kNoInterface;
    }
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context)
{
    // The new context gains its reference before the old one loses its own, so setting the same
    // context again cannot drop its count to zero in between.
    if (context != nullptr)
        context->addRef();
    if (hostContext != nullptr)
        hostContext->release();
    hostContext = context;
    return kResultOk;
}

} // namespace Steinberg
