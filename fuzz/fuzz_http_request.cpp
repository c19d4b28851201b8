// The HTTP layer as the server sees one connection: the input is every byte
// the peer sends, the output every byte of the answers. The handler is the
// real route table (cross-origin layer, router, session gate, handlers) of a
// server over the in-memory store. Answers must be well formed: each starts
// with a status line, and the connection never yields more answers than it
// holds requests.
#include "Server.h"
#include "detail/http_wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class ByteConnection final : public kor::app::detail::WireStream {
public:
    ByteConnection(const std::uint8_t* data, std::size_t size)
        : in_(reinterpret_cast<const char*>(data), size)
    {
    }
    bool await_request(bool buffered) override { return buffered || pos_ < in_.size(); }
    long read_some(char* buf, std::size_t n, bool) override
    {
        // Short reads exercise every split of a head and a body.
        const std::size_t k = std::min({n, in_.size() - pos_, std::size_t(7)});
        in_.copy(buf, k, pos_);
        pos_ += k;
        return static_cast<long>(k);
    }
    bool write_all(std::string_view head, std::string_view body) override
    {
        if (head.substr(0, 9) != "HTTP/1.1 ")
            std::abort();
        out_.append(head).append(body);
        return true;
    }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
    std::string out_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A fresh server per input, so projects made by one input do not pile up.
    kor::app::Config cfg;
    cfg.ProjectsRoot = "";
    cfg.SessionToken = "t";
    kor::app::Server server(cfg);
    const kor::app::HttpHandler handler = server.routes();
    ByteConnection conn(data, size);
    kor::app::detail::serve_wire_connection(conn, handler);
    return 0;
}
