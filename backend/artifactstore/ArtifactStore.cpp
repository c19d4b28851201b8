// The artifact store's error values and the id rule.
#include "ArtifactStore.h"

#include <algorithm>

namespace kor::artifactstore {

const Error& ErrArtifactNotFound()
{
    // The function-local static is built on the first call and then shared, so callers such as
    // RemoveDamaged can test for it with is().
    static const Error e = Error::make("artifact not found");
    return e;
}

const Error& ErrInvalidArtifactID()
{
    static const Error e = Error::make("invalid artifact id");
    return e;
}

const Error& ErrArtifactIntegrity()
{
    static const Error e = Error::make("artifact content does not match its identity");
    return e;
}

// Accepts exactly 64 lowercase hex digits, the form of a SHA-256 in hex. Uppercase is refused, and
// an id that passes holds no "/" or "." that could change a path built from it.
Error validateID(const std::string& id)
{
    const bool ok = id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                    });
    return ok ? Error() : ErrInvalidArtifactID();
}

Result<std::string> ReadArtifact(const Context& ctx, Store& store, const std::string& artifactID)
{
    auto opened = store.Open(ctx, artifactID);
    if (opened.err)
        return {"", opened.err};
    auto bytes = readAll(*opened.value.reader);
    // Closes before looking at bytes.err, so the reader is closed on both ways out; a read error
    // takes precedence over a close error.
    const Error closed = opened.value.reader->close();
    if (bytes.err)
        return {"", bytes.err};
    if (closed)
        return {"", closed};
    return bytes;
}

} // namespace kor::artifactstore
