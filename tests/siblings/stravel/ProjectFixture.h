// A project folder with a project database of a dozen known wells, made for each test.
#pragma once

#include "support/TempFolder.h"

#include <memory>
#include <string>

/// Makes Project.sqlite in a fresh folder from the shipped schema and the fixture rows,
/// makes that folder the current project, and closes and forgets everything on exit.
class ScopedWellProject
{
public:
    /// extraSql runs after the fixture rows (for a test's own rows).
    explicit ScopedWellProject(const std::string& extraSql = "");
    /// The shipped sample project of that many wells instead of the fixture.
    static std::unique_ptr<ScopedWellProject> Sample(int wells);
    ~ScopedWellProject();
    ScopedWellProject(const ScopedWellProject&) = delete;
    ScopedWellProject& operator=(const ScopedWellProject&) = delete;

    const ScopedTempFolder& Folder() const { return m_folder; }
    std::string DatabasePath() const;
    /// Runs sql on the file through a connection of its own (for checks that bypass the engine).
    static std::string Query(const std::string& path, const std::string& sql);

private:
    struct SampleTag
    {
    };
    ScopedWellProject(SampleTag, int wells);
    void Build(const std::string& sql);

    ScopedTempFolder m_folder;
};
