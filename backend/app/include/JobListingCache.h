// The encoded job view lists of the file store, kept by project and
// simulation with the stamp each was built under and answered again while
// that stamp holds. The stamp covers what a list is read from: the metadata
// database through its commit count and data version (run records, result sets, derivation
// revisions, project revisions, the job index that every job record write
// keeps), the project's job folders (each job record file's identity, and
// whether its attempts folder exists) and the runner's queue positions.
// Stored artifacts never change under their ids, so they need no stamp.
#pragma once

#include "Error.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kor::app {

struct JobListingStamp {
    std::uint64_t commits = 0;
    std::int64_t dataVersion = 0;
    std::string folders;
    std::map<std::string, int> positions;
    bool operator==(const JobListingStamp&) const = default;
};

// A kept list: its body and the entity tag of that body.
struct JobListingAnswer {
    std::string body;
    std::string tag;
};

class JobListingCache {
public:
    // The stamp now, of the job folders under jobsDir; taken before the
    // list is read, so that a change meanwhile makes the next stamp differ.
    static Result<JobListingStamp> stamp(std::uint64_t commits, std::int64_t dataVersion,
                                         const std::string& jobsDir,
                                         std::map<std::string, int> positions);
    // The answer kept for key under an equal stamp; none otherwise.
    std::shared_ptr<const JobListingAnswer> find(const std::string& key,
                                                 const JobListingStamp& stamp);
    // Keeps body for key under stamp, dropping the least recently used list
    // past the bound; the kept answer.
    std::shared_ptr<const JobListingAnswer> keep(const std::string& key, JobListingStamp stamp,
                                                 std::string body);

private:
    struct entry {
        JobListingStamp stamp;
        std::shared_ptr<const JobListingAnswer> answer;
        std::uint64_t used = 0;
    };
    std::mutex mu_;
    std::map<std::string, entry> entries_;
    std::uint64_t uses_ = 0;
};

} // namespace kor::app
