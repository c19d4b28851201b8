// Content-addressed blobs for the run records: a blob's name, its artifact
// id, is the lower-case hex SHA-256 of its bytes. Put stores a stream, Open
// reads a blob back and checks it against its id at the end, Materialize
// places a checked blob at a path (a hard link where possible, else a copy).
// Blobs are immutable: placed once by a rename and never written again.
#pragma once

#include "Context.h"
#include "Error.h"
#include "Reader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kor::artifactstore {

struct Artifact {
    std::string ID;
    std::int64_t Size = 0;
};

// One owner's link to an artifact under a role (the registry's rows).
struct Reference {
    std::string Role;
    std::string ArtifactID;
};

// A stream the caller closes when done.
class ReadCloser : public Reader {
public:
    virtual Error close() = 0;
};

struct Opened {
    Artifact artifact;
    std::unique_ptr<ReadCloser> reader;
};

class Store {
public:
    virtual ~Store() = default;
    // Checks the blob and places it at destination, replacing what is there
    // in one step.
    virtual Error Materialize(const Context& ctx, const std::string& artifactID,
                              const std::string& destination) = 0;
    // A reader over the blob; it fails with ErrArtifactIntegrity at the end
    // when the bytes do not match the id.
    virtual Result<Opened> Open(const Context& ctx, const std::string& artifactID) = 0;
    // Stores the stream; its id and size.
    virtual Result<Artifact> Put(const Context& ctx, Reader& reader) = 0;
    // Reads the blob again and removes it when its bytes no longer match
    // its id (a hard link written by an outside program); true when removed.
    // A sound or missing blob stays as it is.
    virtual Result<bool> RemoveDamaged(const Context& ctx, const std::string& artifactID)
    {
        (void)ctx;
        (void)artifactID;
        return {false, Error()};
    }
};

// A whole blob read through Open (checked against its id) and closed; a
// read error is returned before a close error.
Result<std::string> ReadArtifact(const Context& ctx, Store& store, const std::string& artifactID);

// The in-memory store, for callers that cannot name MemoryStore.h beside a
// header of the same name.
std::unique_ptr<Store> NewMemoryStore();

const Error& ErrArtifactNotFound();  // "artifact not found"
const Error& ErrInvalidArtifactID(); // "invalid artifact id"
const Error& ErrArtifactIntegrity(); // "artifact content does not match its identity"

// Exactly 64 digits and lower-case letters a to f; else ErrInvalidArtifactID.
Error validateID(const std::string& id);

} // namespace kor::artifactstore
