// Symbol visibility of the library: everything is hidden except what is marked QLX_API.
#pragma once

#if defined(QLX_BUILDING_LIBRARY)
#define QLX_API __attribute__((visibility("default")))
#else
#define QLX_API
#endif
