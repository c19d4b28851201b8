// OMBRELIX_ADDRESS_SANITIZER is defined when the unit is compiled with
// AddressSanitizer: gcc says so through __SANITIZE_ADDRESS__, clang only
// through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define OMBRELIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRELIX_ADDRESS_SANITIZER 1
#endif
#endif
