// A fresh folder in the temporary directory, removed with everything in it on exit.
#pragma once

#include <filesystem>
#include <string>

class ScopedTempFolder
{
public:
    /// Makes the folder (mkdtemp, so its name cannot be predicted); throws when that fails.
    explicit ScopedTempFolder(const std::string& prefix = "lstest");
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    /// The path of an entry of the folder as text.
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    std::string String() const { return m_path.string(); }
    /// Writes a file of the folder (making its parent folders) and returns its path.
    std::string WriteFile(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path m_path;
};
