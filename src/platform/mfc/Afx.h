// Everything of the MFC stand-in: objects and run-time classes, archives, files, strings,
// times, exceptions and collections.
#pragma once

#include "platform/win/WinTypes.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Time.h"
