/*
 * Collects start-up and shutdown functions while static objects are constructed, and runs them
 * when the module's load count leaves zero and returns to it. The registration constructors only
 * append to two lists; enterModule and leaveModule sort and call them later. The count and the
 * platform handle are plain variables without locking, so entry, exit and handle calls must not
 * overlap.
 */
#include "public.sdk/source/main/moduleinit.h"

#include "sdk_gap/module_lifetime.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using FunctionList = std::vector<std::pair<Steinberg::ModuleInitPriority, Steinberg::ModuleInitFunction>>;

// Function-local statics: registrations come from other files' static initialisers, whose order
// relative to this file is unspecified.
FunctionList& initFunctions()
{
    static FunctionList list;
    return list;
}

FunctionList& terminateFunctions()
{
    static FunctionList list;
    return list;
}

void runInOrder(FunctionList& list)
{
    // The list is sorted but not emptied, so entering again after a full exit runs the same
    // functions once more.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : list)
        entry.second();
}

std::int32_t loadCount = 0;
void* platformModuleHandle = nullptr;

} // namespace

namespace Steinberg {

ModuleInitializer::ModuleInitializer(ModuleInitFunction&& func, ModuleInitPriority prio)
{
    initFunctions().emplace_back(prio, std::move(func));
}

ModuleTerminator::ModuleTerminator(ModuleInitFunction&& func, ModuleInitPriority prio)
{
    terminateFunctions().emplace_back(prio, std::move(func));
}

PlatformModuleHandle getPlatformModuleHandle()
{
    return platformModuleHandle;
}

} // namespace Steinberg

namespace orq::sdk_gap {

bool enterModule()
{
    if (++loadCount == 1)
        runInOrder(initFunctions());
    return true;
}

bool leaveModule()
{
    // An unmatched exit leaves the count at zero and runs nothing.
    if (loadCount <= 0)
        return false;
    if (--loadCount == 0)
        runInOrder(terminateFunctions());
    return true;
}

std::int32_t moduleLoadCount()
{
    return loadCount;
}

void setPlatformModuleHandle(void* handle)
{
    platformModuleHandle = handle;
}

} // namespace orq::sdk_gap
