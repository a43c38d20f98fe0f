// Test hooks of the file kit: the fallbacks it takes only where this system lacks a feature,
// forced so that tests run them here too.
#pragma once

#include <string>
#include <string_view>

#include "PosixFile.h"

namespace posixfile_testing {

// ReplaceWhole with the file aside a hidden named one when `unnamed` is false, as on a file
// system without unnamed files.
posixfile::ReplaceResult ReplaceWhole(int folder, const std::string& name, std::string_view bytes,
                                      const posixfile::ReplaceOptions& options, bool unnamed);

}  // namespace posixfile_testing
