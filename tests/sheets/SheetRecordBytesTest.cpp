// Sheet records of the layer file against byte sequences spelled out field by field: the
// drawing (CAD) prefix, the CAD text prefix with its colour table, the image prefix, and the
// shared part with a measure field and a coordinate system. Each record is read from the bytes
// and written back to exactly the same bytes.
#include "sheets/CADBaseSheet.h"
#include "sheets/CADTextSheet.h"
#include "sheets/ImageSheet.h"
#include "sheets/Sheet.h"

#include "frame/Edition.h"
#include "siblings/cobrant/TCoordSys.h"
#include "support/ArchiveBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>

namespace {

// The shared part of a sheet record (the tail of every record) without a coordinate system or
// measure values: schema, data folder, group name, no system, extents, sheet type, has Z, has
// measure, next unique id and, from schema 5, the area-of-interest independence flag.
ByteWriter& SharedPart(ByteWriter& w, const std::string& folder, const std::string& name, int sheetType)
{
    const int schema = Edition::SheetRecordSchema();
    w.I32(schema).Str(folder).Str(name).I32(0);
    w.F64(10.0).F64(20.0).F64(0.0).F64(110.0).F64(220.0).F64(0.0);
    w.I32(sheetType).I32(0).I32(0).I32(3);
    if (schema >= 5)
        w.I32(1);
    return w;
}

// Loads sheet from bytes with folder as the folder of its files, stores it again and checks
// that the bytes come back unchanged.
template <class Sheet>
void ExpectBytesKept(Sheet& sheet, const Bytes& bytes, const std::string& folder)
{
    LoadFromBytes(bytes, [&](CArchive& ar) { EXPECT_EQ(sheet.SerializeSheet(ar, nullptr, folder.c_str()), 1); });
    const Bytes stored =
        StoreToBytes([&](CArchive& ar) { EXPECT_EQ(sheet.SerializeSheet(ar, nullptr, folder.c_str()), 1); });
    EXPECT_EQ(stored, bytes);
    const auto differ = std::mismatch(stored.begin(), stored.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(differ.first, stored.end()) << "first difference at byte " << (differ.first - stored.begin());
}

} // namespace

TEST(SheetRecordBytes, DrawingPrefixIsVersionFolderPrefixAndReservedText)
{
    ScopedTempFolder folder;
    const std::string drawings = folder.String();
    ByteWriter w;
    w.I32(1).Str(drawings).Str("[CADLine]").Str("r");
    SharedPart(w, drawings, "site.dxf", stCADLine);

    CCADLineSheet sheet;
    ExpectBytesKept(sheet, w.Get(), drawings);
    EXPECT_EQ(sheet.GetDrawingFolder(), CString(drawings.c_str()));
    EXPECT_EQ(sheet.GetPrefix(), "[CADLine]");
    EXPECT_EQ(sheet.GetGroupName(), "site.dxf");
    EXPECT_EQ(sheet.GetLastID(), 3);
}

TEST(SheetRecordBytes, CadTextPrefixCarriesItsColourTableBeforeTheDrawingPrefix)
{
    ScopedTempFolder folder;
    const std::string drawings = folder.String();
    ByteWriter w;
    // version 1, text-table name, the colour-table tag and version 2, two (index, colour) pairs
    w.I32(1).Str("site_dxf_TLUT").U32(0xBEEFBEEF).I32(2).I32(2).I32(0).U32(0x00FF00).I32(1).U32(0x0000FF);
    w.I32(1).Str(drawings).Str("[CADText]").Str("");
    SharedPart(w, drawings, "site.dxf", stCADText);

    CCADTextSheet sheet;
    ExpectBytesKept(sheet, w.Get(), drawings);
    EXPECT_EQ(sheet.GetTextTableName(), "site_dxf_TLUT");
    ASSERT_EQ(sheet.GetColorTable().size(), 2u);
    EXPECT_EQ(sheet.ColorOfIndex(0), 0x00FF00);
    EXPECT_EQ(sheet.ColorOfIndex(1), 0x0000FF);
    EXPECT_EQ(sheet.GetPrefix(), "[CADText]");

    // A new sheet's table, filled in the order the colours are met.
    CCADTextSheet fresh;
    fresh.Create(drawings.c_str(), "a.dxf", nullptr, stCADText);
    fresh.IndexOfColor(0x123456);
    const Bytes stored = StoreToBytes([&](CArchive& ar) { fresh.SerializeSheet(ar, nullptr, drawings.c_str()); });
    ByteWriter head;
    head.I32(1).Str("").U32(0xBEEFBEEF).I32(2).I32(1).I32(0).U32(0x123456).I32(1);
    ASSERT_GE(stored.size(), head.Get().size());
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + static_cast<long>(head.Get().size())), head.Get());
}

TEST(SheetRecordBytes, ImagePrefixIsNameSecondTextAndTwoFlags)
{
    ScopedTempFolder folder;
    const std::string data = folder.String();
    struct Case
    {
        const char* what;
        std::string image;
        std::string second;
        int external;
        int secondFlag;
    };
    const Case cases[] = {
        {"inside the data folder", "scan.png", "", 0, 0},
        {"outside, with the reserved fields", "/elsewhere/scan.tif", "note", 1, 1},
    };
    for (const Case& c : cases) {
        ByteWriter w;
        w.Str(c.image).Str(c.second).I32(c.external).I32(c.secondFlag);
        SharedPart(w, data, "scan", stImage);
        CImageSheet sheet;
        ExpectBytesKept(sheet, w.Get(), data);
        EXPECT_EQ(sheet.GetImage(), CString(c.image.c_str())) << c.what;
        EXPECT_EQ(sheet.IsExternal(), c.external != 0) << c.what;
    }
}

TEST(SheetRecordBytes, SharedPartWithMeasureNameAndCoordinateSystem)
{
    const int schema = Edition::SheetRecordSchema();
    CTCoordSys utm;
    ASSERT_EQ(utm.init("EPSG:32615"), 0);
    // The coordinate system's own block belongs to the coordinate-system library: taken as it
    // writes it; everything around it is spelled out.
    const Bytes system = StoreToBytes([&](CArchive& ar) { utm.Serialize(ar); });
    ByteWriter w;
    w.I32(schema).Str("/data/now").Str("10-1-Wells").I32(1).Append(system);
    w.F64(-5.5).F64(1.0).F64(2.0).F64(7.25).F64(8.0).F64(9.0);
    w.I32(stExternal).I32(1).I32(1).Str("DEPTH").I32(41);
    if (schema >= 5)
        w.I32(0);

    CSheet sheet;
    ExpectBytesKept(sheet, w.Get(), "/data/now");
    ASSERT_NE(sheet.GetCoordSys(), nullptr);
    EXPECT_TRUE(*sheet.GetCoordSys() == utm);
    EXPECT_TRUE(sheet.HasZ());
    EXPECT_TRUE(sheet.HasMeasure());
    EXPECT_EQ(sheet.GetMeasureFieldName(), "DEPTH");
    EXPECT_EQ(sheet.GetLastID(), 41);
    if (schema >= 5) {
        EXPECT_FALSE(sheet.IsAOIIndependent());
    }
}
