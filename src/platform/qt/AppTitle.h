#pragma once
// The application's title (the name shown on the task bar).
#include <string>

namespace ovra::platform {

// Stores the title and gives it to the application object when there is
// one (and to one made later, through GetApplicationTitle).
void SetApplicationTitle(const std::string& title);
std::string GetApplicationTitle();

}  // namespace ovra::platform
