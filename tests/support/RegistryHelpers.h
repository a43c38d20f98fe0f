// What the tests of TRegistry over the hive store share, besides the hive's (HiveTesting.h):
// the class library's messages and the registry of the machine root.
#pragma once

#include <functional>
#include <string>

#include "HiveTesting.h"
#include "Registry.h"

namespace hivetesting {

inline std::string SetMessage(const std::string& name) {
    return "Failed to set data for '" + name + "'";
}
inline std::string GetMessage(const std::string& name) {
    return "Failed to get data for '" + name + "'";
}
inline std::string TypeMessage(const std::string& name) {
    return "Invalid data type for '" + name + "'";
}
inline const std::string kNothingRaised = "(nothing raised)";

// The message of the ERegistryException that `call` raises.
inline std::string RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.Message().Bytes();
    }
    return kNothingRaised;
}

inline TRegistry Machine() {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    return registry;
}

}  // namespace hivetesting
