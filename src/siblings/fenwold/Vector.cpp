#include "siblings/fenwold/Vector.h"
