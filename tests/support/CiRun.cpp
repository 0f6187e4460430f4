/*
 * Decides from two environment variables, read anew on each call, whether the run is under
 * continuous integration.
 */
#include "support/CiRun.h"

#include <cstdlib>
#include <string>

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return false;
    const std::string text = value;
    // Other words, such as "no", count as set.
    return !text.empty() && text != "0" && text != "false" && text != "FALSE" && text != "False";
}

} // namespace

bool UnderCi()
{
    return IsSet("CI") || IsSet("LITHOSCAPE_CI");
}
