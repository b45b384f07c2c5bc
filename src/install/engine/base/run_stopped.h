#pragma once

#include <functional>

namespace zipmerge {

// Thrown when the run is asked to stop, through every layer down to the piece being
// written; it is not an error, so no context is added to it on its way out.
struct RunStopped {};

// Asked now and then during long work that offers no other place to stop (libzip reading
// a large directory, the check of every entry): lets the window answer, and returns true
// if the run is to stop.
using StopCheck = std::function<bool()>;

}  // namespace zipmerge
