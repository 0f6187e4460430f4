// The access manager as the layer code reaches it: the process's g_AccessManager.
#pragma once

#include "platform/components/NAAccessMgr.h"
