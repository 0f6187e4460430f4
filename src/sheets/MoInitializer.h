// Warm-up of the map-object data access.
#pragma once

/// Opens and closes one data connection so that map-object data access is ready; nothing
/// in the library depends on it.
class CMoInitializer
{
public:
    CMoInitializer() = default;
    virtual ~CMoInitializer() = default;

    /// Connects a "MapObjects2.DataConnection" to a fresh temporary folder, disconnects and
    /// removes the folder. Results are ignored.
    static void Initialize();
};
