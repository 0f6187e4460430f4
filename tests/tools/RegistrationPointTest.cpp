// The select-point tool's hint switch in the registry and the dialog that shows a point the
// registration wizard did not take.
#include "tools/RegistrationPtErrorDlg.h"

#include "platform/win/Registry.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedUI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes a value under the hint's key (type REG_SZ with its terminator, or a DWORD).
void WriteHintValue(const std::string& text, DWORD type = REG_SZ)
{
    // RegCreateKeyEx opens the key if it exists and creates it otherwise, so this works whether or
    // not the caller made the key first.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kRegistrationPointHintKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    if (type == REG_SZ) {
        // The size of a REG_SZ value counts bytes including the terminator: "No" is stored as 2 +
        // 1 = 3 bytes.
        RegSetValueEx(key, kRegistrationPointHintValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
    } else {
        // For any other type the text is ignored and a four-byte zero is stored under the
        // requested type.
        const DWORD value = 0;
        RegSetValueEx(key, kRegistrationPointHintValue, 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
}

// Ties the project to a scope, so that it is cleared even when a failed ASSERT leaves the test
// early and the next test starts without it.
struct ProjectGuard
{
    explicit ProjectGuard(const COVProjectSettings& settings) { COVProjectInfo::SetProject(settings); }
    ~ProjectGuard() { COVProjectInfo::ClearProject(); }
};

CTCoordSys System(int epsg)
{
    // initFromEPSG answers 0 on success. A failure is recorded here, but the system is returned
    // all the same.
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(epsg), 0);
    return system;
}

} // namespace

TEST(RegistrationPointHint, OnlyTheExactTextNoTurnsItOff)
{
    struct Case
    {
        const char* name;
        const char* value; // null: the value is not written
        DWORD type;
        bool keyMissing;
        bool wanted;
    };
    // Only the first row turns the hint off. The others show that the comparison is exact in case
    // and length, and that a wrong type, a missing value or a missing key all leave the hint on.
    const Case cases[] = {
        {"No", "No", REG_SZ, false, false},
        {"lower case", "no", REG_SZ, false, true},
        {"upper case", "NO", REG_SZ, false, true},
        {"trailing blank", "No ", REG_SZ, false, true},
        {"longer text", "Nothing", REG_SZ, false, true},
        {"other type", "", REG_DWORD, false, true},
        {"value missing", nullptr, REG_SZ, false, true},
        {"key missing", nullptr, REG_SZ, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own registry. With a shared one, the "key missing" case would find
        // the key left by the cases before it.
        ScopedMemoryRegistry registry;
        // Creating the key without a value keeps "value missing" apart from "key missing".
        if (!c.keyMissing) {
            HKEY key = nullptr;
            RegCreateKeyEx(HKEY_CURRENT_USER, kRegistrationPointHintKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                           nullptr);
            RegCloseKey(key);
        }
        // The "other type" case passes an empty string rather than null, so it still gets here and
        // writes its DWORD.
        if (c.value)
            WriteHintValue(c.value, c.type);
        EXPECT_EQ(IsRegistrationPointHintWanted(), c.wanted);
    }
}

TEST(RegistrationPointHint, TickingTheBoxWritesNoAndCreatesTheKey)
{
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "not ticked");
        ScopedMemoryRegistry registry;
        ScopedScriptedUI ui;
        // The scripted answer presses OK in both runs; only the state of the check box differs, so
        // any change in the registry comes from the tick.
        ui.AnswerCaption("Hint", IDOK, ticked);
        ShowRegistrationPointHint();
        ASSERT_EQ(ui.Shown().size(), 1u);
        const ShownItem& box = ui.Shown()[0];
        EXPECT_EQ(box.text, "To snap to an existing point, right click after closing this\nmessage box and use the "
                            "Snap Targets option to set the appropriate\nsnap target and snap mode.");
        EXPECT_EQ(box.checkBoxText, "Don't show this again.");
        EXPECT_EQ(box.icon, MessageIcon::Information);
        ASSERT_EQ(box.buttons.size(), 1u);
        EXPECT_EQ(box.buttons[0].text, "&OK");

        HKEY key = nullptr;
        const bool opened = RegOpenKeyEx(HKEY_CURRENT_USER, kRegistrationPointHintKey, 0, KEY_READ, &key) ==
                            ERROR_SUCCESS;
        // Without the tick not even the key may appear: closing the box leaves the registry
        // untouched.
        EXPECT_EQ(opened, ticked);
        if (opened) {
            char buffer[16] = {};
            // Goes in as the room in the buffer and comes back as the bytes stored, which is 3 for
            // "No" with its terminator.
            DWORD size = sizeof buffer;
            DWORD type = 0;
            ASSERT_EQ(RegQueryValueEx(key, kRegistrationPointHintValue, nullptr, &type,
                                      reinterpret_cast<BYTE*>(buffer), &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(type, REG_SZ);
            EXPECT_EQ(size, 3u);
            EXPECT_STREQ(buffer, "No");
            RegCloseKey(key);
        }
        // Reads the setting back through the function that decides about the hint, so writer and
        // reader must agree on key, value and text.
        EXPECT_EQ(IsRegistrationPointHintWanted(), !ticked);
    }
}

TEST(CRegistrationPtErrorDlg, RowsFollowTheOrderEachSystemEntersItsCoordinates)
{
    COVProjectSettings settings;
    settings.path = "/nowhere";
    // The database system is latitude and longitude, while the map below uses the British National
    // Grid, so SetPoint has to convert the point and not just copy it.
    settings.databaseCoordSys = System(4326);
    ProjectGuard project(settings);
    ScopedScriptedUI ui;

    const CTCoordSys map = System(27700);
    CRegistrationPtErrorDlg dialog;
    dialog.SetPoint(&map, 400000.0, 300000.0);
    // A conversion that works reports nothing; the next test covers the message of a failed one.
    EXPECT_TRUE(ui.Shown().empty());

    // The map system is entered easting first.
    EXPECT_EQ(dialog.m_strMapXName, map.getNameX() + ":");
    EXPECT_EQ(dialog.m_strMapX, "400000.00");
    EXPECT_EQ(dialog.m_strMapYName, map.getNameY() + ":");
    EXPECT_EQ(dialog.m_strMapY, "300000.00");
    EXPECT_EQ(dialog.m_strMapSystem, map.getDescriptiveName());
    EXPECT_FALSE(dialog.m_strMapSystem.IsEmpty());

    // The database system is latitude first: its first row shows the Y name and value.
    const CTCoordSys database = System(4326);
    EXPECT_FALSE(database.enterAsXY());
    EXPECT_EQ(dialog.m_strDbXName, database.getNameY() + ":");
    EXPECT_EQ(dialog.m_strDbYName, database.getNameX() + ":");
    // Because of the swap, m_strDbX holds the latitude and m_strDbY the longitude, in spite of
    // their names.
    const double latitude = std::stod(dialog.m_strDbX.GetString());
    const double longitude = std::stod(dialog.m_strDbY.GetString());
    // The grid gives easting 400000 to the meridian 2 degrees west. Its northing starts 100 km
    // below latitude 49, so 300000 lies 400 km north of that, about 3.6 degrees, giving 52.6. The
    // tolerance of 0.1 covers the small shift between the datums.
    EXPECT_NEAR(latitude, 52.6, 0.1);
    EXPECT_NEAR(longitude, -2.0, 0.1);
    EXPECT_EQ(dialog.m_strDbSystem, database.getDescriptiveName());
}

TEST(CRegistrationPtErrorDlg, WithoutADatabaseSystemOnlyTheMapSideIsFilled)
{
    COVProjectSettings settings;
    settings.path = "/nowhere";
    // The settings carry no databaseCoordSys, which is what makes the conversion set-up fail.
    ProjectGuard project(settings);
    ScopedScriptedUI ui;

    const CTCoordSys map = System(27700);
    CRegistrationPtErrorDlg dialog;
    dialog.SetPoint(&map, 1.0, 2.0);
    // The failed set-up is reported once, then named in the dialog.
    ASSERT_EQ(ui.Texts().size(), 1u);
    // rfind with position 0 can match just at the start, so this checks the prefix and leaves the
    // detail after the line break open.
    EXPECT_EQ(ui.Texts()[0].rfind("Error setting up coordinate tranformation for map to project:\n", 0), 0u);
    EXPECT_EQ(dialog.m_strDbSystem, "Error converting point to database coordinate system!");
    EXPECT_TRUE(dialog.m_strDbX.IsEmpty());
    EXPECT_TRUE(dialog.m_strDbYName.IsEmpty());
    // The map side needs no conversion and is filled even though the database side failed.
    EXPECT_EQ(dialog.m_strMapX, "1.00");
}
