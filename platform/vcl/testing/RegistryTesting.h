// What only tests read of or do with the registry object: why its last operation failed, and
// a value of a type the program never writes.
#pragma once

#include "Registry.h"

struct RegistryTesting {
    // The errno value of the last operation's failure, 0 after a success.
    static int LastError(const TRegistry& registry) { return registry.lastError_; }
    // Stores `size` bytes as a REG_BINARY value; fails as WriteInteger does.
    static void WriteBinaryData(TRegistry& registry, const Text& name, const void* buffer,
                                int size);
    // The same through a registry object made for this one write.
    static void WriteBinaryData(TRegistry&& registry, const Text& name, const void* buffer,
                                int size) {
        WriteBinaryData(registry, name, buffer, size);
    }
};
