// The serialisable classes of the library, with the schema each registers.
#pragma once

#include "platform/win/WinTypes.h"

#include <span>
#include <vector>

/// A serialisable class the library registers when it is loaded (IMPLEMENT_SERIAL in the
/// class's source), and the schema it registers with (VERSIONABLE_SCHEMA or-ed in where older
/// schemas are read by the class's Serialize).
struct SerialClassEntry
{
    const char* className;
    UINT schema;
};

/// Every serialisable class of the library. A class's source registers it; this list is the
/// record that layer files and archives depend on, checked against the registrations.
std::span<const SerialClassEntry> GetLithoscapeSerialClasses();

/// The listed classes that are registered with another schema than the listed one (their
/// names); empty when the registrations agree with the list.
std::vector<const char*> GetMismatchedSerialClasses();
