// Posted images: the record and metafile of each image, geometry updates with the users'
// corrections, and the metafiles a group deletes.
#include "SheetFixture.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Collections.h"
#include "sheets/MoFieldAccess.h"
#include "sheets/PostedImageSheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityCorrections.h"
#include "support/ArchiveBytes.h"
#include "support/ScriptedUI.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/PostedImage.h"
#include "siblings/entivel/RenderDescs.h"

#include <filesystem>

namespace {

const DWORD kPostedImages = MakeEntityTypeKey(2000, 100);

class PostedSheet : public CPostedImageSheet
{
public:
    CMoRecordsetEx* Records() { return m_pRecordset.get(); }
};

struct PostedGroup : SheetGroup<PostedSheet>
{
    PostedGroup() : SheetGroup(kPostedImages, mpSheetWrite)
    {
        CTCoordSys system;
        EXPECT_EQ(system.initFromEPSG(32615), 0);
        sheet.Create(folder.String().c_str(), name, &system, stDefault);
    }
    CString Path() const { return CString((folder / std::string(name)).c_str()); }
    /// Copies every record of source into this group, as the document brackets a copy.
    bool CopyFrom(PostedGroup& source)
    {
        sheet.PrepareCopyObjects();
        const bool copied = sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, 0, nullptr,
                                              nullptr, nullptr, nullptr, &source.sheet);
        sheet.EndCopyObjects();
        return copied;
    }
    bool Image(const std::string& name) const { return std::filesystem::exists(folder / name); }

    /// Text and rectangle of every record, in record order.
    struct Row
    {
        CString well, file;
        std::vector<XYZPt> corners;
        long override = 0;
    };
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        std::unique_ptr<CMoRecordsetEx> records(sheet.GetNewRecordSet(nullptr));
        for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
            Row row;
            records->GetValue("WellId", row.well);
            records->GetValue("ImageFile", row.file);
            records->GetValue("Override", row.override);
            if (row.override == ENTIVEL_UNSET_LONG)
                row.override = 0;
            IDispatch* shape = nullptr;
            records->GetValue("SHAPE", shape);
            COleDispatchDriver holder(shape, TRUE);
            CMoLine figure(shape, FALSE);
            CMoParts parts(figure.GetParts(), TRUE);
            CMoPoints points(parts.Item(COleVariant(0L)), TRUE);
            for (long k = 0; k < points.GetCount(); ++k) {
                CMoPoint point(points.Item(COleVariant(k)), TRUE);
                row.corners.push_back(XYZPt{point.GetX(), point.GetY(), 0});
            }
            rows.push_back(row);
        }
        return rows;
    }
};

/// A small picture of a rectangle.
struct Picture
{
    HENHMETAFILE handle = nullptr;
    Picture()
    {
        const RECT frame{0, 0, 2000, 1000};
        HDC dc = ::CreateEnhMetaFile(nullptr, nullptr, &frame, nullptr);
        handle = ::CloseEnhMetaFile(dc);
    }
    ~Picture() { ::DeleteEnhMetaFile(handle); }
};

} // namespace

TEST(CPostedImageSheet, AddPostedImageWritesRecordAndMetafileWithUniqueNames)
{
    PostedGroup group;
    Picture picture;
    ASSERT_NE(picture.handle, nullptr);
    const struct
    {
        const char* well;
        const char* file;
    } cases[] = {
        {"W-1", "orvpi_W-1.emf"},
        {"W-1", "orvpi_W-1 (1).emf"},
        {"W-1", "orvpi_W-1 (2).emf"},
        {"", "orvpi_Invalid.emf"},
        {"", "orvpi_Invalid (1).emf"},
    };
    CStringArray names, values;
    names.Add("Well Name");
    names.Add("Operator");
    values.Add("First");
    for (const auto& c : cases) {
        EXPECT_NE(group.sheet.AddPostedImage(picture.handle, XYZPt{100, 200, 0}, c.well, 2, 1, 10, &names, &values),
                  0u)
            << c.well;
        EXPECT_TRUE(group.Image(c.file)) << c.file;
    }
    const auto rows = group.Rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].file, cases[i].file);
        EXPECT_EQ(rows[i].well, cases[i].well) << "the well id is kept as given";
        ASSERT_GE(rows[i].corners.size(), 4u);
    }
    // Ten high beside the point, twice as wide as high.
    const auto& c = rows[0].corners;
    EXPECT_DOUBLE_EQ(std::abs(c[0].y - c[2].y), 10.0);
    EXPECT_DOUBLE_EQ(std::abs(c[0].x - c[2].x), 20.0);
    EXPECT_NE(::GetEnhMetaFile((group.folder / "orvpi_W-1.emf").c_str()), nullptr);
}

TEST(CPostedImageSheet, AddPostedImageWithoutPictureWritesNothing)
{
    PostedGroup group;
    EXPECT_EQ(group.sheet.AddPostedImage(nullptr, XYZPt{0, 0, 0}, "W-2", 1, 1, 5, nullptr, nullptr), 0u);
    EXPECT_TRUE(group.Rows().empty()) << "no record names a missing file";
    EXPECT_FALSE(group.Image("orvpi_W-2.emf"));
}

TEST(CPostedImageSheet, PlainImageFileNames)
{
    const struct
    {
        const char* name;
        bool plain;
    } cases[] = {{"orvpi_W.emf", true}, {"", false}, {"..", false}, {"../x.emf", false}, {"a\\b.emf", false},
                 {"/etc/passwd", false}, {"c:x.emf", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CPostedImageSheet::IsPlainImageFileName(c.name), c.plain) << c.name;
}

TEST(CPostedImageSheet, UpdateGeometryMovesAndResizesCorrectedImages)
{
    PostedGroup group;
    Picture picture;
    ASSERT_NE(group.sheet.AddPostedImage(picture.handle, XYZPt{0, 0, 0}, "W-1", 1, 1, 10, nullptr, nullptr), 0u);
    ASSERT_NE(group.sheet.AddPostedImage(picture.handle, XYZPt{100, 0, 0}, "W-2", 1, 1, 10, nullptr, nullptr), 0u);

    CEntityCorrections* corrections = group.doc.GetEntityCorrections(kPostedImages);
    ASSERT_NE(corrections, nullptr);
    ASSERT_TRUE(corrections->HasKeyDefinition());
    // The users moved W-1 by (5, 7) and resized it; W-2 is left as the settings place it.
    CEntityCorrection* moved = corrections->LookupCorrection("W-1");
    if (!moved) {
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(group.desc.get()));
        entity->SetAttrValue("Well ID", "W-1");
        entity->AddNode(0, 0, 0);
        corrections->EntityAdded(entity.get());
        moved = corrections->LookupCorrection("W-1");
    }
    ASSERT_NE(moved, nullptr);
    const CInfoMove move(5, 7);
    moved->SetMove(&move);
    const CInfoResize resize(8, 4);
    moved->SetResize(&resize);

    EXPECT_EQ(group.sheet.UpdateGeometry(4, 1, mpPostRight), 1);
    const auto rows = group.Rows();
    ASSERT_EQ(rows.size(), 2u);
    CPostedImage plain(mpPostRight, XYZPt{100, 0, 0}, 1, 10, 1, 1);
    plain.SetWidth(4);
    XYZPt expected[4];
    plain.GetBoundingRect(expected);
    ASSERT_GE(rows[1].corners.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(rows[1].corners[k].x, expected[k].x, 1e-9);
        EXPECT_NEAR(rows[1].corners[k].y, expected[k].y, 1e-9);
    }
    EXPECT_EQ(rows[1].override & 2, 0);
    ASSERT_GE(rows[0].corners.size(), 4u);
    EXPECT_EQ(rows[0].override & 2, 2) << "the moved image is marked";
    CPostedImage shifted(mpPostRight, XYZPt{0, 0, 0}, 1, 10, 1, 1);
    shifted.SetWidth(4);
    shifted.Move(5, 7);
    shifted.Resize(8, 4);
    shifted.GetBoundingRect(expected);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(rows[0].corners[k].x, expected[k].x, 1e-9);
        EXPECT_NEAR(rows[0].corners[k].y, expected[k].y, 1e-9);
    }
    EXPECT_NEAR(std::abs(rows[0].corners[0].x - rows[0].corners[2].x), 8.0, 1e-9) << "resized";
}

TEST(CPostedImageSheet, DeleteFilesKeepsAnotherGroupsMetafiles)
{
    PostedGroup group;
    Picture picture;
    ASSERT_NE(group.sheet.AddPostedImage(picture.handle, XYZPt{0, 0, 0}, "W-1", 1, 1, 10, nullptr, nullptr), 0u);
    // Another group's metafile of the same pattern in the same folder.
    ASSERT_NE(::CopyEnhMetaFile(picture.handle, (group.folder / "orvpi_W-9.emf").c_str()), nullptr);
    EXPECT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
    group.sheet.DeleteFiles();
    EXPECT_FALSE(group.Image("orvpi_W-1.emf"));
    EXPECT_TRUE(group.Image("orvpi_W-9.emf"));
    EXPECT_FALSE(group.Exists(".shp"));
}

TEST(CPostedImageSheet, RecordIsTheSharedSheetRecordAfterSchemaOne)
{
    PostedGroup group;
    CSheet plain;
    plain.SetRecordFields(group.folder.String().c_str(), group.name, stDefault, group.desc.get());
    CPostedImageSheet posted;
    posted.SetRecordFields(group.folder.String().c_str(), group.name, stDefault, group.desc.get());
    const Bytes shared = StoreToBytes([&](CArchive& ar) { plain.SerializeSheet(ar, group.desc.get(), nullptr); });
    const Bytes stored =
        StoreToBytes([&](CArchive& ar) { posted.SerializeSheet(ar, group.desc.get(), nullptr); });
    ASSERT_EQ(stored.size(), shared.size() + 4);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Bytes(stored.begin() + 4, stored.end()), shared);

    // A load takes any schema value there.
    Bytes other = stored;
    other[0] = 7;
    CPostedImageSheet loaded;
    int result = 0;
    LoadFromBytes(other, [&](CArchive& ar) {
        result = loaded.SerializeSheet(ar, group.desc.get(), group.folder.String().c_str());
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(loaded.GetGroupName(), group.name);
}

TEST(CPostedImageSheet, GeometryChangesNeedWriteAccessAndSettings)
{
    PostedGroup group;
    std::unique_ptr<CEntityDesc> bare(CEntityMgr().CopyEntityDesc(MakeEntityTypeKey(10, 3)));
    EXPECT_EQ(group.sheet.ApplyGeometryChanges(bare.get()), 1) << "no posted-image settings: nothing to do";
    EXPECT_EQ(group.sheet.ApplyGeometryChanges(nullptr), 1);
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.sheet.ApplyGeometryChanges(group.desc.get()), 0);
    EXPECT_EQ(group.sheet.UpdateGeometry(1, 0, mpPostRight), 0);

    // A declined change keeps the current width, offset and side, and the new units.
    std::unique_ptr<CEntityDesc> changed(CEntityMgr().CopyEntityDesc(kPostedImages));
    CRenderPostedImage* wanted = changed->GetPostedImageRenderDesc();
    ASSERT_NE(wanted, nullptr);
    wanted->SetWidth(9);
    wanted->SetOffset(3);
    wanted->SetPostingLocation(mpPostCenter);
    wanted->SetSizeUnits(2);
    group.sheet.RetainGeometrySettings(changed.get());
    const CRenderPostedImage* current = group.desc->GetPostedImageRenderDesc();
    const CRenderPostedImage* kept = changed->GetPostedImageRenderDesc();
    EXPECT_EQ(kept->GetWidth(), current->GetWidth());
    EXPECT_EQ(kept->GetOffset(), current->GetOffset());
    EXPECT_EQ(kept->GetPostingLocation(), current->GetPostingLocation());
    EXPECT_EQ(kept->GetSizeUnits(), 2);
}

TEST(CPostedImageSheet, CopiesTakeEachWellOnceWithItsMetafile)
{
    ScopedScriptedUI ui;
    PostedGroup source;
    Picture picture;
    for (const char* well : {"W-1", "W-2", "W-1"})
        ASSERT_NE(source.sheet.AddPostedImage(picture.handle, XYZPt{10, 20, 0}, well, 1, 1, 10, nullptr, nullptr), 0u);
    source.sheet.CloseFastShapeFile();

    // Into another folder the names stay.
    PostedGroup other;
    EXPECT_TRUE(other.CopyFrom(source));
    auto rows = other.Rows();
    ASSERT_EQ(rows.size(), 2u) << "the second image of W-1 is skipped";
    EXPECT_EQ(rows[0].file, "orvpi_W-1.emf");
    EXPECT_EQ(rows[1].file, "orvpi_W-2.emf");
    EXPECT_TRUE(other.Image("orvpi_W-1.emf"));
    EXPECT_FALSE(other.Image("orvpi_W-1 (1).emf"));

    // Within one folder each copy is numbered; a second copy takes every well again.
    source.sheet.AccessFiles(mpSheetRead, nullptr);
    PostedGroup sibling;
    sibling.sheet.Create(source.folder.String().c_str(), "Sibling", source.sheet.GetCoordSys(), stDefault);
    ASSERT_TRUE(sibling.sheet.CreateFiles(sibling.desc.get()));
    ASSERT_TRUE(sibling.sheet.AccessFiles(mpSheetWrite, nullptr));
    EXPECT_TRUE(sibling.CopyFrom(source));
    rows = sibling.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].file, "orvpi_W-1 (2).emf") << "orvpi_W-1 (1).emf is the source's second W-1";
    EXPECT_EQ(rows[1].file, "orvpi_W-2 (1).emf");
    EXPECT_TRUE(source.Image("orvpi_W-2 (1).emf"));

    // A source record naming a missing metafile gives a copy that names none.
    std::filesystem::remove(source.folder / "orvpi_W-2.emf");
    PostedGroup third;
    EXPECT_TRUE(third.CopyFrom(source));
    rows = third.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].file, "");
}

TEST(CPostedImageSheet, CoordinateUpdateRebuildsRectangleAroundMovedPoint)
{
    PostedGroup group;
    Picture picture;
    const XYZPt at{500000, 3000000, 0};
    ASSERT_NE(group.sheet.AddPostedImage(picture.handle, at, "W-1", 2, 1, 100, nullptr, nullptr), 0u);
    group.sheet.CloseFastShapeFile();
    CTCoordSys target;
    ASSERT_EQ(target.initFromEPSG(32614), 0);
    const CTCoordSys source(*group.sheet.GetCoordSys());

    EXPECT_EQ(group.sheet.UpdateCoords(&target, nullptr), 0u);

    CTTransform transform;
    bool differ = false;
    ASSERT_EQ(CSheet::SetupTransform(&source, &target, transform, differ), 0u);
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(transform.forward(at.x, at.y, 0, x, y, z), 0);
    std::unique_ptr<CMoRecordsetEx> records(group.sheet.GetNewRecordSet(nullptr));
    records->MoveFirst();
    double jx = 0, jy = 0;
    records->GetValue("JustPtX", jx);
    records->GetValue("JustPtY", jy);
    EXPECT_NEAR(jx, x, 1e-6);
    EXPECT_NEAR(jy, y, 1e-6);
    const auto rows = group.Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& c = rows[0].corners;
    ASSERT_GE(c.size(), 4u);
    // Still a rectangle along the axes beside the moved point.
    EXPECT_DOUBLE_EQ(c[0].y, c[1].y);
    EXPECT_DOUBLE_EQ(c[1].x, c[2].x);
    EXPECT_DOUBLE_EQ(c[2].y, c[3].y);
    EXPECT_LT(std::abs((c[0].y + c[2].y) / 2 - y), 100.0);
}

TEST(CPostedImageSheet, ClippedCopiesDropImagesTheClipCrosses)
{
    ScopedScriptedUI ui;
    PostedGroup source;
    Picture picture;
    // Ten high and wide, left of each point.
    ASSERT_NE(source.sheet.AddPostedImage(picture.handle, XYZPt{100, 100, 0}, "In", 1, 1, 10, nullptr, nullptr), 0u);
    ASSERT_NE(source.sheet.AddPostedImage(picture.handle, XYZPt{205, 100, 0}, "Across", 1, 1, 10, nullptr, nullptr),
              0u);
    source.sheet.CloseFastShapeFile();
    CTExtents clip;
    ASSERT_EQ(clip.initCoordSystem(*source.sheet.GetCoordSys()), 0);
    ASSERT_EQ(clip.setExtents(200, 0, 200, 0), 0);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        PostedGroup target;
        target.sheet.PrepareCopyObjects();
        EXPECT_TRUE(target.sheet.CopyObjects(source.Path(), source.sheet.GetCoordSys(), nullptr, nullptr, mode, &clip,
                                             nullptr, nullptr, nullptr, &source.sheet));
        target.sheet.EndCopyObjects();
        const auto rows = target.Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].well, "In");
        EXPECT_EQ(rows[0].corners.size(), 4u);
        EXPECT_TRUE(target.Image("orvpi_In.emf"));
        EXPECT_FALSE(target.Image("orvpi_Across.emf")) << "a dropped record leaves no metafile";
    }
}

TEST(CPostedImageSheet, CopiesIntoAnotherSystemKeepRectanglesAlongTheAxes)
{
    ScopedScriptedUI ui;
    PostedGroup source;
    Picture picture;
    ASSERT_NE(source.sheet.AddPostedImage(picture.handle, XYZPt{500000, 3000000, 0}, "W-1", 2, 1, 100, nullptr,
                                          nullptr),
              0u);
    source.sheet.CloseFastShapeFile();
    PostedGroup target;
    CTCoordSys other;
    ASSERT_EQ(other.initFromEPSG(32614), 0);
    target.sheet.Create(target.folder.String().c_str(), target.name, &other, stDefault);
    EXPECT_TRUE(target.CopyFrom(source));
    const auto rows = target.Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& c = rows[0].corners;
    ASSERT_EQ(c.size(), 4u);
    EXPECT_DOUBLE_EQ(c[0].y, c[1].y);
    EXPECT_DOUBLE_EQ(c[1].x, c[2].x);
    EXPECT_DOUBLE_EQ(c[2].y, c[3].y);
    EXPECT_GT(c[0].x, 500000 + 100000) << "moved into the next zone west";
}
