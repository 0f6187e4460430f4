// A project folder with a small project database of known wells for drainage ellipse tests.
#pragma once

#include "support/TempFolder.h"

#include <string>

/// Makes Project.sqlite from the shipped schema and the rows of the test, in UTM zone 11
/// (database and display alike), and makes it the current project until destroyed.
class ScopedDrainageProject
{
public:
    explicit ScopedDrainageProject(const std::string& rows, bool depthInMeters = false);
    ~ScopedDrainageProject();
    ScopedDrainageProject(const ScopedDrainageProject&) = delete;
    ScopedDrainageProject& operator=(const ScopedDrainageProject&) = delete;

    const ScopedTempFolder& Folder() const { return m_folder; }
    std::string Path() const { return m_folder.String(); }

private:
    ScopedTempFolder m_folder;
};

/// Wells A, B (with a bottom-hole location), O'Neil and the deviated well D, production of
/// "Cum Oil" at A (100), B (100.5) and O'Neil (-5), perforations of D.
extern const char* const kDrainageRows;
