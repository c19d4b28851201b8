// Serving a named file or byte buffer the way browsers expect: the content
// type from the name's extension (else sniffed from the first bytes), one
// byte range ("Range: bytes=..."), "If-Range", and HEAD. A file is streamed
// from its descriptor in blocks and never read whole. No modification time
// and no entity tag are sent, so conditional requests that need one serve
// the whole content.
#pragma once

#include "HttpTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::app {

// The content type of a file name's extension; empty when unknown.
std::string contentTypeByExtension(std::string_view name);
// A content type for the first bytes of a content (up to 512).
std::string sniffContentType(std::string_view head);

// Serves an open file (the answer takes the descriptor and closes it).
void serveFileContent(HttpRequest& req, HttpResponse& res, const std::string& name, int fd);
// Serves bytes held in memory.
void serveBytesContent(HttpRequest& req, HttpResponse& res, const std::string& name,
                       std::string bytes);

} // namespace kor::app
