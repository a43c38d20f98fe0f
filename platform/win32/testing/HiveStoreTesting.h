// The hive read without its lock, which only tests need: the program reads it through the
// lock it changes it under.
#pragma once

#include <string_view>

#include "HiveStore.h"

namespace reghive {

// The hive of `root` as it is now; a missing file is an empty hive. Takes no lock: writers
// replace the file by renaming, so a reader always sees one whole version.
HiveResult<Hive> ReadHive(std::string_view root);

}  // namespace reghive
