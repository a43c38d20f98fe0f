// What the shell has handed out and not yet been given back, the special folders it was asked
// for, and switches that make its calls fail: for tests only.
#pragma once

#include <vector>

namespace shell_testing {
int LiveIdLists();
int LiveAllocatorReferences();
struct Hooks {
    bool failGetMalloc = false;
    bool failSpecialFolderLocation = false;
    std::vector<int> specialFolderRequests;  // every folder value asked for, in order
};
Hooks& TheHooks();
}  // namespace shell_testing
