#pragma once

namespace zipmerge {

// libzip converts every entry's DOS time with mktime() while it reads an archive's
// directory, and while TZ is unset glibc stats /etc/localtime on every call: two system
// calls per entry. Naming the same zone file in TZ lets glibc read it once. Call at the
// start of main(), before any thread exists; a TZ the user set is left alone.
void settle_time_zone();

}  // namespace zipmerge
