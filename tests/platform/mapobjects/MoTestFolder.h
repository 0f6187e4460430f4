// A scratch folder for the tests of this folder, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Ties a uniquely named folder to the life of one object; if it cannot be made, Path is empty and
// the destructor removes nothing.
class MoTestFolder
{
public:
    MoTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mo-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's of pattern, so pattern is the path once it
        // succeeds.
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~MoTestFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    MoTestFolder(const MoTestFolder&) = delete;
    MoTestFolder& operator=(const MoTestFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (std::filesystem::path(m_path) / name).string(); }

private:
    std::string m_path;
};
