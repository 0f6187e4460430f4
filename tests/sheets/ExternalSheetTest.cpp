// The external sheet: its record prefix, group names and ids from the data source.
#include "SheetFixture.h"

#include "sheets/ExternalSheet.h"
#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kPoints = MakeEntityTypeKey(10, 1);

// The qualified call bypasses the override in CExternalSheet, so these are the bytes of the base
// record alone, ready to be set behind a prefix written by hand.
Bytes BaseRecord(CSheet& sheet)
{
    return StoreToBytes([&](CArchive& ar) { sheet.CSheet::SerializeSheet(ar, nullptr, "/data"); });
}

} // namespace

TEST(CExternalSheet, RecordStartsWithVersionOneAndTheReservedValue)
{
    CExternalSheet sheet;
    sheet.Create("/data", "Wells", nullptr, stExternal);
    const Bytes written = StoreToBytes([&](CArchive& ar) { sheet.SerializeSheet(ar, nullptr, "/data"); });
    const Bytes expected = ByteWriter().I32(1).I32(0).Append(BaseRecord(sheet)).Get();
    EXPECT_EQ(written, expected);

    CExternalSheet back;
    // Loading with a different folder shows that the data folder comes from the argument of the
    // load, while the group name and sheet type come from the record.
    LoadFromBytes(written, [&](CArchive& ar) { EXPECT_EQ(back.SerializeSheet(ar, nullptr, "/elsewhere"), 1); });
    EXPECT_EQ(back.GetGroupName(), "Wells");
    EXPECT_EQ(back.GetDataFolder(), "/elsewhere");
    EXPECT_EQ(back.GetSheetType(), stExternal);
}

TEST(CExternalSheet, PrefixOfAnotherVersionLeavesTheReservedValueAndReadsTheBaseRecordNext)
{
    CExternalSheet source;
    source.Create("/data", "Wells", nullptr, stExternal);
    // For a version other than 1 the base record follows the version directly. A loader that still
    // took a reserved value would eat the first four bytes of the base record and misread the
    // group name.
    for (const int version : {0, 2}) {
        const Bytes bytes = ByteWriter().I32(version).Append(BaseRecord(source)).Get();
        CExternalSheet back;
        LoadFromBytes(bytes, [&](CArchive& ar) { EXPECT_EQ(back.SerializeSheet(ar, nullptr, "/data"), 1); });
        EXPECT_EQ(back.GetReserved(), 0);
        EXPECT_EQ(back.GetGroupName(), "Wells") << version;
        EXPECT_FALSE(back.IsChangedSinceDrawn());
    }
}

TEST(CExternalSheet, GroupNameIsTheGivenNameMadeValid)
{
    CExternalSheet sheet;
    CEntityDesc desc(kPoints, "Point", "", 0);
    EXPECT_EQ(sheet.MakeObjectGroupName(stExternal, &desc, "Tops: North 2"), "Tops_ North 2");
    // Nine different characters each become one underscore; the space in the name above is kept.
    EXPECT_EQ(sheet.MakeObjectGroupName(stExternal, &desc, "a.b\\c/d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
}

TEST(CExternalSheet, CreatesNoFilesAndNumbersFromTheDataSourceWithoutRepeats)
{
    TestGroup made(kPoints);
    for (int i = 1; i <= 41; ++i)
        made.AddPoint(i, i, i);
    made.Flush();
    // Closes the files of the sheet that made the set before the external sheet opens the same
    // set.
    ASSERT_TRUE(made.sheet.AccessFiles(mpSheetNone, nullptr));

    CExternalSheet sheet;
    sheet.SetDocument(&made.doc);
    sheet.Create(made.folder.String().c_str(), made.name, nullptr, stExternal);
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(made.folder.Path()), {});
    // Succeeds although it makes nothing: the folder must hold as many entries afterwards as
    // before.
    EXPECT_TRUE(sheet.CreateFiles(made.desc.get()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(made.folder.Path()), {}), filesBefore);
    ASSERT_TRUE(sheet.AccessFiles(mpSheetWrite, nullptr));

    // The data source's highest id is 41: the next ids follow it and never repeat.
    EXPECT_EQ(sheet.GetNextID(), 42);
    EXPECT_EQ(sheet.GetNextID(), 43);
}

TEST(CExternalSheet, RenumbersLaterIdsOfTheRemovedEntitysType)
{
    CEntityDesc points(kPoints, "Point", "", 0);
    CEntityDesc lines(MakeEntityTypeKey(10, 2), "Line", "", 1);
    CEntityMgr manager(0);
    CEntities list(1);
    const struct
    {
        const CEntityDesc* desc;
        DWORD id;
    } made[] = {{&points, 3}, {&points, 5}, {&lines, 6}, {&points, 2}};
    for (const auto& m : made) {
        CEntity* entity = manager.NewEntity(m.desc);
        entity->SetUniqueId(m.id);
        list.AddTail(entity);
    }
    CExternalSheet::RenumberUniqueIds(list, list.GetAt(0), 3);
    EXPECT_EQ(Ids(list), (std::vector<long>{3, 4, 6, 2}));
}
