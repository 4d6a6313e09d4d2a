#pragma once

#include "fault_plan.h"

#include <dlfcn.h>
#include <string>

namespace kro::test {

// The test side of the preloaded fault library. Its functions are looked up at run time,
// so a test program started without the library finds out instead of silently saving
// without faults.
class FaultLibrary {
public:
    static bool Loaded() { return Get().arm != nullptr; }

    static void Arm(const KroFaultPlan& plan) { Get().arm(&plan); }
    // Lifts the fault; the counts since arming stay readable.
    static void Disarm() { Get().disarm(); }
    static int Calls(KroFaultStep step) { return Get().calls(step); }
    static int Failed(KroFaultStep step) { return Get().failed(step); }
    static std::string CallLog()
    {
        std::string log(Get().callLog(nullptr, 0), '\0');
        Get().callLog(log.data(), log.size());
        return log;
    }

private:
    struct Functions {
        decltype(&kro_fault_arm) arm;
        decltype(&kro_fault_disarm) disarm;
        decltype(&kro_fault_calls) calls;
        decltype(&kro_fault_failed) failed;
        decltype(&kro_fault_call_log) callLog;
    };

    static const Functions& Get()
    {
        static const Functions functions{
            reinterpret_cast<decltype(&kro_fault_arm)>(::dlsym(RTLD_DEFAULT, "kro_fault_arm")),
            reinterpret_cast<decltype(&kro_fault_disarm)>(
                ::dlsym(RTLD_DEFAULT, "kro_fault_disarm")),
            reinterpret_cast<decltype(&kro_fault_calls)>(::dlsym(RTLD_DEFAULT, "kro_fault_calls")),
            reinterpret_cast<decltype(&kro_fault_failed)>(
                ::dlsym(RTLD_DEFAULT, "kro_fault_failed")),
            reinterpret_cast<decltype(&kro_fault_call_log)>(
                ::dlsym(RTLD_DEFAULT, "kro_fault_call_log")),
        };
        return functions;
    }
};

// A fault that holds for the lifetime of this object, so a failing check cannot leave it
// armed for the next test.
class ArmedFault {
public:
    explicit ArmedFault(const KroFaultPlan& plan) { FaultLibrary::Arm(plan); }
    ~ArmedFault() { FaultLibrary::Disarm(); }
    ArmedFault(const ArmedFault&) = delete;
    ArmedFault& operator=(const ArmedFault&) = delete;
};

}  // namespace kro::test
