#include "frame/Edition.h"

namespace Edition {

const char* EditionName()
{
    return kEarlier ? "earlier" : "current";
}

} // namespace Edition
