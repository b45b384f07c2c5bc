#include "shared/time_zone.h"

#include <cstdlib>

namespace zipmerge {

void settle_time_zone()
{
    // Unset TZ means /etc/localtime to glibc; ":/etc/localtime" names the same file.
    ::setenv("TZ", ":/etc/localtime", /*overwrite=*/0);
}

}  // namespace zipmerge
