// Records of the layer folder against byte sequences spelled out field by field: the layer
// attributes section at the head of Layer.vsl and the entity-corrections record
// ("EntityCorrections.dat"). Blocks that belong to the entity and coordinate-system libraries
// (visibility conditions, a coordinate system, one type's corrections) are taken as those
// libraries write them; everything around them is built here by hand.
#include "layerdocs/LayerAttributes.h"
#include "layerdocs/LyrDoc.h"

#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityCorrections.h"
#include "siblings/entivel/ScaleDependent.h"
#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace layer_record_bytes_test {

namespace {

constexpr const char* kLayerFile = "/layers/Wells/Layer.vsl";

// Exposes the protected type-id setter.
class EditableAttributes : public CLayerAttributes
{
public:
    using CLayerAttributes::SetLayerTypeId;
};

} // namespace

// Fields 1 to 23 of the section: schema, type and status, name, coordinate system, extents,
// description and audit fields, enabled, map-tip id, the reserved 1, visibility conditions,
// release, build, migrated flag, groups and the three paths.
TEST(LayerRecordBytes, LayerAttributesSectionFieldByField)
{
    EditableAttributes record;
    record.SetPaths(kLayerFile, "/layers/Wells/", "/layers/Wells/");
    record.SetLayerName("Wells");
    record.SetLayerDescription("Gulf wells");
    record.SetMaptipEntityID(77);
    record.SetLiveLayerStatus(0x12345);
    record.SetLayerTypeId(0x10005);
    record.SetEnabled(FALSE);
    record.SetMigratedFromMPS97();
    record.SetExtents({1.5, 2.5, 3.5}, {4.5, 5.5, 6.5});
    CTCoordSys utm;
    ASSERT_EQ(utm.init("EPSG:32615"), 0);
    ASSERT_EQ(record.SetCoordSys(utm), 0);
    ASSERT_TRUE(record.SetMinVisibleCondition(mpVisLayer, mpScaleRatio, 1000.0));
    auto* group = new CObjectGroupData;
    group->SetGroupName("g");
    group->SetSheetType(stImage);
    record.GetObjectGroups().AddTail(group);

    const Bytes stored = StoreToBytes([&](CArchive& ar) { record.Store(ar); }, kLayerFile);

    // What the store put into the record (the user and time of the store, the library's
    // release) and the blocks of the other libraries.
    CTCoordSys held(*record.GetCoordSys());
    const Bytes system = StoreToBytes([&](CArchive& ar) { held.Serialize(ar); });
    CScaleDependent visibility(*record.GetLayerVis());
    const Bytes conditions = StoreToBytes([&](CArchive& ar) { visibility.Serialize(ar); });
    CString release;
    WORD build = 0;
    CLayerAttributes::GetModuleVersionString(release, build);

    ByteWriter w;
    w.U32(12).U32(0x23450005).Str("Wells").U32(1).Append(system);
    w.F64(1.5).F64(2.5).F64(3.5).F64(4.5).F64(5.5).F64(6.5);
    w.Str("Gulf wells").Str(record.GetCreatedBy().GetString()).I64(record.GetCreatedDate().GetTime());
    w.Str(record.GetModifiedBy().GetString()).I64(record.GetModifiedDate().GetTime());
    w.U32(0).U32(77).U32(1).Append(conditions);
    w.Str(release.GetString()).U16(build).U32(1);
    w.U32(1).U32(0).Str("g").U32(0).U32(2); // one group: no description, name, sheet type 2
    w.Str(kLayerFile).Str("/layers/Wells/").Str("/layers/Wells/");
    EXPECT_EQ(stored, w.Get());
    EXPECT_EQ(record.GetReleaseNumber(), release);
    EXPECT_EQ(record.GetBuildNumber(), build);

    // The same bytes read back: every field in its place.
    CLayerAttributes back;
    LoadFromBytes(w.Get(), [&](CArchive& ar) { back.Load(ar, pfAll); }, kLayerFile);
    EXPECT_EQ(back.GetLiveLayerStatus(), 0x2345u);
    EXPECT_EQ(back.GetLayerTypeId(), 5u);
    EXPECT_EQ(back.GetLayerDescription(), "Gulf wells");
    EXPECT_EQ(back.GetMaptipEntityID(), 77u);
    EXPECT_FALSE(back.GetEnabled());
    EXPECT_TRUE(back.GetMigratedFromMPS97());
    EXPECT_EQ(back.GetMinPt().x, 1.5);
    EXPECT_EQ(back.GetMaxPt().z, 6.5);
    ASSERT_NE(back.GetCoordSys(), nullptr);
    EXPECT_TRUE(*back.GetCoordSys() == utm);
    ASSERT_EQ(back.GetObjectGroupCount(), 1);
    EXPECT_EQ(back.GetObjectGroup(WORD(0))->GetGroupName(), "g");
    EXPECT_EQ(back.GetArchivePath(), kLayerFile);
    EXPECT_EQ(back.GetModifiedBy(), record.GetModifiedBy());
    EXPECT_EQ(back.GetModifiedDate(), record.GetModifiedDate());
    EXPECT_EQ(back.GetReleaseNumber(), release);
}

// A new record without a coordinate system: field 4 is 0 and no block follows; the extents
// are the empty box.
TEST(LayerRecordBytes, NewLayerAttributesWithoutCoordinateSystem)
{
    CLayerAttributes record;
    const Bytes stored = StoreToBytes([&](CArchive& ar) { record.Store(ar); }, kLayerFile);
    CScaleDependent visibility(*record.GetLayerVis());
    const Bytes conditions = StoreToBytes([&](CArchive& ar) { visibility.Serialize(ar); });
    ByteWriter w;
    w.U32(12).U32(0).Str("").U32(0);
    w.F64(1.7976931348623157e308).F64(1.7976931348623157e308).F64(1.7976931348623157e308);
    w.F64(-1.7976931348623157e308).F64(-1.7976931348623157e308).F64(-1.7976931348623157e308);
    w.Str("").Str(record.GetCreatedBy().GetString()).I64(record.GetCreatedDate().GetTime());
    w.Str(record.GetModifiedBy().GetString()).I64(record.GetModifiedDate().GetTime());
    w.U32(1).U32(0).U32(1).Append(conditions);
    w.Str(record.GetReleaseNumber().GetString()).U16(record.GetBuildNumber()).U32(0);
    w.U32(0);
    w.Str(kLayerFile).Str("/layers/Wells/").Str("");
    EXPECT_EQ(stored, w.Get());
}

// Reserved word 1, the count, then per entry the type id and the corrections' own record.
TEST(LayerRecordBytes, EntityCorrectionsRecord)
{
    constexpr DWORD kPostedText = MakeEntityTypeKey(0, 402);
    CLyrDoc::CEntityCorrectionsMap empty;
    EXPECT_EQ(StoreToBytes([&](CArchive& ar) { empty.Serialize(ar); }), ByteWriter().U32(1).U32(0).Get());

    auto corrections = std::make_unique<CEntityCorrections>(kPostedText);
    corrections->m_nRetainMoved = 0;
    corrections->SetUniqueIdMark(12);
    const Bytes own = StoreToBytes([&](CArchive& ar) { corrections->Serialize(ar); });
    CLyrDoc::CEntityCorrectionsMap map;
    map.SetAt(kPostedText, std::move(corrections));
    const Bytes expected = ByteWriter().U32(1).U32(1).U32(kPostedText).Append(own).Get();
    EXPECT_EQ(StoreToBytes([&](CArchive& ar) { map.Serialize(ar); }), expected);

    // Read back from the bytes: the reserved word is ignored, a repeated id replaces the entry
    // read before it, and the read flag is set after the last entry.
    CEntityCorrections other(kPostedText);
    other.SetUniqueIdMark(99);
    const Bytes otherOwn = StoreToBytes([&](CArchive& ar) { other.Serialize(ar); });
    const Bytes twice =
        ByteWriter().U32(0xDEADBEEF).U32(2).U32(kPostedText).Append(own).U32(kPostedText).Append(otherOwn).Get();
    CLyrDoc::CEntityCorrectionsMap back;
    LoadFromBytes(twice, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_TRUE(back.IsRead());
    ASSERT_EQ(back.GetCount(), 1);
    ASSERT_NE(back.Lookup(kPostedText), nullptr);
    EXPECT_EQ(back.Lookup(kPostedText)->GetUniqueIdMark(), 99u);

    // A count of 0 or less: no entries, and the record is read.
    CLyrDoc::CEntityCorrectionsMap none;
    LoadFromBytes(ByteWriter().U32(1).I32(-3).Get(), [&](CArchive& ar) { none.Serialize(ar); });
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_TRUE(none.IsRead());
}

} // namespace layer_record_bytes_test
