// Shared set-up of the document tests: a temporary folder, the scripted user interface, a fake
// clock, no project, and a clean document manager before and after each test.
#pragma once

#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocMgr.h"
#include "layerdocs/LyrDocReference.h"
#include "sheets/Sheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "support/FakeClock.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

/// Every entry of a folder with its size and content, to show that nothing was written.
inline std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        std::error_code error;
        const auto time = std::filesystem::last_write_time(entry.path(), error).time_since_epoch().count();
        entries[entry.path().filename().string()] = content.str() + "@" + std::to_string(time);
    }
    return entries;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline CTCoordSys Utm15()
{
    CTCoordSys system;
    system.initFromEPSG(32615);
    return system;
}

class LyrDocTest : public ::testing::Test
{
protected:
    LyrDocTest() { Reset(); }
    ~LyrDocTest() override { Reset(); }

    static void Reset()
    {
        CProcessObjects::DestroyAll();
        COVProjectInfo::ClearProject();
    }

    /// Makes a layer "name" under the temporary folder through a reference and lets it go, so
    /// that its layer file is written. Returns the layer folder.
    std::string MakeLayer(const std::string& name = "Wells", const char* type = "Well Data")
    {
        {
            CLyrDocReference reference;
            CORVException error;
            EXPECT_TRUE(reference.Create(temp.String().c_str(), "", name.c_str(), type, Utm15(), nullptr, &error))
                << error.GetMessageText().GetString();
        }
        return temp / name;
    }

    ScopedTempFolder temp;
    ScopedScriptedUI ui;
    ScopedFakeClock clock;
};
