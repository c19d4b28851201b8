// The custom URI scheme on which the desktop shell serves its page
// ("ombrelix://localhost"). The backend admits that origin in production
// mode; the shell registers the scheme with its web view.
#pragma once

namespace kor {

inline constexpr const char* kWebViewScheme = "ombrelix";

} // namespace kor
