// What the application object lets tests bring about that the system does not at will: for
// tests only.
#pragma once

namespace application_testing {

// While `fail` holds, no thread of the step after the first paint can be started, as where the
// address space has no room left for its stack.
void FailThreadStarts(bool fail);

}  // namespace application_testing
