// Look-up and serving of the embedded front-end files.
#include "EmbeddedFiles.h"

#include <brotli/decode.h>

namespace kor::shell {

namespace {

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return std::nullopt;
    std::string out;
    std::size_t available_in = size;
    const std::uint8_t* next_in = data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buffer[1 << 16];
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        return std::nullopt;
    return out;
}

std::string percent_decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

EmbeddedFiles::EmbeddedFiles(EmbeddedTable table) : table_(std::move(table)) {}

const EmbeddedFile* EmbeddedFiles::find(const std::string& key) const
{
    for (const EmbeddedFile& f : table_.files)
        if (key == f.key)
            return &f;
    return nullptr;
}

std::optional<std::string> EmbeddedFiles::lookup(const std::string& key) const
{
    const EmbeddedFile* f = find(key);
    if (!f)
        return std::nullopt;
    return brotli_decode(f->data, f->size);
}

std::vector<std::string> EmbeddedFiles::page_script_hashes(const std::string& key) const
{
    std::vector<std::string> hashes = table_.script_hashes;
    const auto own = table_.page_hashes.find(key);
    if (own != table_.page_hashes.end())
        hashes.insert(hashes.end(), own->second.begin(), own->second.end());
    return hashes;
}

std::string EmbeddedFiles::content_type_of(const std::string& key)
{
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".woff2", "font/woff2"},      {".png", "image/png"},
        {".svg", "image/svg+xml"},     {".json", "application/json"}, {".ico", "image/x-icon"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},
    };
    for (const auto& [ext, type] : types)
        if (ends_with(key, ext))
            return type;
    return "application/octet-stream";
}

Result<ServedFile> EmbeddedFiles::serve(const std::string& request_path, const std::string& policy,
                                        const RandomSource& random) const
{
    std::string path = request_path;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    path = percent_decode(path);
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";
    const EmbeddedFile* file = nullptr;
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("index.html")})
        if ((file = find("/" + candidate)))
            break;
    if (!file)
        return {{}, Error::make("no embedded file for \"" + request_path + "\"")};
    std::optional<std::string> body = brotli_decode(file->data, file->size);
    if (!body)
        return {{}, Error::make(std::string("embedded file ") + file->key + " does not decode")};
    ServedFile served{file->key, content_type_of(file->key), std::move(*body), std::nullopt};
    if (ends_with(served.key, ".html"))
        served.policy = ContentSecurityPolicy(policy).complete(
            served.body, page_script_hashes(served.key), {}, random);
    return {std::move(served), {}};
}

} // namespace kor::shell
