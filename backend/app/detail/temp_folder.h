// A fresh folder in the system's temporary folder, made from a prefix (a
// trailing "*" stands for the random part) and removed with its content on
// every way out.
#pragma once

#include "Error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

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
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kor::app::detail
