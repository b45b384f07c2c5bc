#pragma once

#include "install/engine/base/checkpoint.h"

#include <functional>

namespace zipmerge {

// Asked now and then during long work that offers no other place to stop (libzip reading
// a large directory, the check of every entry): lets the window answer, and returns true
// if the run is to stop.
using StopCheck = std::function<bool()>;

}  // namespace zipmerge
