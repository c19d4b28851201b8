// A fresh folder in the system's temporary folder, made from a prefix (a
// trailing "*" stands for the random part) and removed with its content on
// every way out; and the temporary file beside a destination that becomes
// it by one rename, removed on every other way out.
#pragma once

#include "Error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>

namespace kor::app::detail {

class TempFolder {
public:
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    Error make(std::string_view pattern)
    {
        std::error_code ec;
        const auto tmp = std::filesystem::temp_directory_path(ec);
        std::string prefix(pattern);
        if (!prefix.empty() && prefix.back() == '*')
            prefix.pop_back();
        std::string templ = (ec ? std::string("/tmp") : tmp.string()) + "/" + prefix + "XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            return Error::make("mkdtemp " + templ + ": " + std::strerror(errno));
        path_ = templ;
        return Error();
    }
    // Takes over a folder made elsewhere, removed like one made here.
    void adopt(std::string path) { path_ = std::move(path); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // Hands the folder to the caller: it is no longer removed here.
    std::string release()
    {
        std::string p = std::move(path_);
        path_.clear();
        return p;
    }

private:
    std::string path_;
};

// A random decimal number for the names of temporary files.
inline std::string randomDigits()
{
    std::random_device rd;
    return std::to_string((static_cast<unsigned long long>(rd()) << 32) | rd());
}

// The temporary file "<folder>/<prefix><random><suffix>", removed unless kept.
class TempFile {
public:
    TempFile(const std::string& folder, std::string_view prefix, std::string_view suffix)
        : path_(folder + "/" + std::string(prefix) + randomDigits() + std::string(suffix))
    {
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (!kept_)
            ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

} // namespace kor::app::detail
