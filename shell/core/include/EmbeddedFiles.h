// The front end's files as brotli streams compiled into the program, the
// SHA-256 hashes of its scripts, and the rules by which a request path of
// the page's scheme finds its file. Each request decodes its file again.
#pragma once

#include "ContentSecurityPolicy.h"
#include "Error.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kor::shell {

struct EmbeddedFile {
    const char* key; // "/index.html", "/assets/..."
    const unsigned char* data;
    std::size_t size;
};

struct EmbeddedTable {
    std::vector<EmbeddedFile> files;
    std::vector<std::string> script_hashes;                      // "'sha256-...'" per script
    std::map<std::string, std::vector<std::string>> page_hashes; // HTML key -> inline-script hashes
};

// One served answer of the page scheme.
struct ServedFile {
    std::string key;
    std::string content_type;
    std::string body;
    std::optional<std::string> policy; // the completed Content-Security-Policy of an HTML page
};

class EmbeddedFiles {
public:
    explicit EmbeddedFiles(EmbeddedTable table);

    // The decoded bytes of key, or nothing (also for a corrupt stream).
    std::optional<std::string> lookup(const std::string& key) const;
    // The global script hashes followed by the page's own.
    std::vector<std::string> page_script_hashes(const std::string& key) const;

    // Serves a request path with the fallbacks of the history router; the
    // error text names the path when no file fits.
    Result<ServedFile> serve(const std::string& request_path, const std::string& policy,
                             const RandomSource& random = system_random64) const;

    const EmbeddedTable& table() const { return table_; }

    static std::string content_type_of(const std::string& key);

private:
    const EmbeddedFile* find(const std::string& key) const;
    EmbeddedTable table_;
};

// Brotli decoding of one complete stream.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size);

// "%20" and friends decoded; a malformed escape is kept as it stands.
std::string percent_decode(const std::string& text);

// The table the build generated from frontend/dist (ombrelix-embed-frontend).
const EmbeddedTable& generated_frontend_table();

} // namespace kor::shell
