#pragma once

#include "install/engine/base/install_error.h"
#include "install/engine/install_run.h"

#include <exception>
#include <vector>

// What a front end tells after a run failed or was stopped, below the failure's own text:
// what became of each selected archive (installed whole, stopped after some of its files, or
// not started) and what to do; or, where the run stopped before its first write, that nothing
// was installed. In parts, as a failure's text is, so that each front end shows the archives'
// names as it shows names. Lines end with "\n", the last one too.
using TextParts = std::vector<zipmerge::InstallError::Part>;

TextParts summary_after_failure(const zipmerge::RunStanding& standing, const std::exception& failure);
TextParts summary_after_stop(const zipmerge::RunStanding& standing);
