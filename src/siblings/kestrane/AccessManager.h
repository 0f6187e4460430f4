// The access manager as the layer code reaches it: the process's g_AccessManager, taking the
// project folder and host from the current project (COVProjectInfo).
#pragma once

#include "platform/components/NAAccessMgr.h"

/// Makes the process's access manager follow the current project: its store lies in the
/// project folder, and only a project with a host is arbitrated. Idempotent; returns true.
bool LinkAccessManagerToProject();

/// Links the manager to the project in every program that includes this header.
inline const bool g_bAccessManagerLinkedToProject = LinkAccessManagerToProject();
