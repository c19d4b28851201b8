// The project file "domain_ids.json": the distinct domain numbers of the
// project's mesh, tied to the file they were read from by name and SHA-256.
#pragma once

#include "ProjectFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

inline constexpr const char* kDomainIDsFile = "domain_ids.json";

// The document indented by two spaces, without a trailing newline; ids are
// made distinct and ascending, an empty sha256 is left out.
std::string domainIDsDocument(const std::string& source, const std::string& sha256,
                              const std::vector<std::int64_t>& ids);

// The project file the ids are read from: the first of the preferred names
// present, else the first ".prbmsh" of the list (any case), else "".
std::string findDomainIDsSource(const std::vector<ProjectFile>& files);

// Whether a stored document still describes the source: same name, and no
// hash or the hash of the source's bytes.
bool domainIDsMatchSource(std::string_view stored, const std::string& sourceName,
                          std::string_view sourceBytes);

} // namespace kor::app
