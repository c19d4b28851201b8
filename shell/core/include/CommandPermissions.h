// The permission table of the plugin operations. An operation is named on
// the bridge as "plugin:<area>|<operation>"; it is admitted when one of its
// grant entries matches the calling page's origin (local pages only) and the
// window label. Native commands of the shell do not pass through here.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kor::shell {

struct GrantEntry {
    bool local_context = true;              // pages of the product's own origin
    std::vector<std::string> window_labels; // exact-match patterns
    std::vector<std::string> webview_labels;
};

class CommandPermissions {
public:
    // The table resolved from the product's capability. A development run
    // passes the development server's origin, which then counts as local.
    static CommandPermissions product_table(std::string development_origin = {});

    // Empty when admitted; otherwise the refusal text
    // "Command <operation> not allowed by ACL".
    std::string check(const std::string& operation, const std::string& window_label,
                      const std::string& webview_label, const std::string& page_origin) const;

    const std::map<std::string, std::vector<GrantEntry>>& allowed() const { return allowed_; }

    // True for the origin of the product's own pages: the custom-scheme
    // origin, and the development server's in a development run.
    bool is_local_origin(const std::string& origin) const;

private:
    std::map<std::string, std::vector<GrantEntry>> allowed_;
    std::string development_origin_;
};

// The shell plugin's validation of an open target.
bool shell_open_target_allowed(const std::string& target);

} // namespace kor::shell
