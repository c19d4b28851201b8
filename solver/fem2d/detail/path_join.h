// Paths of the files written into a project folder.
#pragma once

#include <string>

namespace planix_detail {

// folder + "/" + name; no separator is added after a folder that ends with
// "/" or "\", nor to an empty (or null) folder.
std::string join_path(const char* folder, const char* name);

} // namespace planix_detail
