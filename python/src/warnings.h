// A scenario's warnings (settings passed on that a user rarely means) as Python warnings.
#pragma once

#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace python_api {

// Issues each as a RuntimeWarning; raises when the warning filters make them errors.
void WarnAbout(const std::vector<std::string>& warnings);
void WarnAbout(const scenario::Scenario& scenario);

}  // namespace python_api
