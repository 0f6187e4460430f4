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
#include "siblings/entivel/TableDesc.h"

#include <filesystem>

namespace {

// Drives a posted-image sheet through its life: adding images, moving and resizing them, copying
// them between groups, changing the coordinate system, storing and deleting. Each image consists
// of a record with its rectangle and a metafile that the record names, and most checks look at
// both sides. PostedGroup supplies a writable group, and Rows reads the records back through a new
// record set, so that tests see what was stored. The correction tests also compare the records
// with the document's user corrections, which are found by a key made from record attributes.
const DWORD kPostedImages = MakeEntityTypeKey(2000, 100);

class PostedSheet : public CPostedImageSheet
{
public:
    CMoRecordsetEx* Records() { return m_pRecordset.get(); }
};

struct PostedGroup : SheetGroup<PostedSheet>
{
    // The base opens the group for writing; Create then gives the sheet its folder, name and a
    // coordinate system, EPSG 32615 (UTM zone 15 north), which the tests of copies and coordinate
    // updates start from.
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
        // Runs whether or not the copy succeeded, so that the bracket opened by PrepareCopyObjects
        // is closed in both cases.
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
        // A new record set leaves the sheet's own cursor alone; the caller owns it, hence the
        // unique_ptr.
        std::unique_ptr<CMoRecordsetEx> records(sheet.GetNewRecordSet(nullptr));
        for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
            Row row;
            records->GetValue("WellId", row.well);
            records->GetValue("ImageFile", row.file);
            records->GetValue("Override", row.override);
            // An unset override is turned into 0 so that tests can mask single bits without
            // meeting the bits of the unset marker.
            if (row.override == ENTIVEL_UNSET_LONG)
                row.override = 0;
            IDispatch* shape = nullptr;
            records->GetValue("SHAPE", shape);
            // This driver releases the shape. The CMoLine below wraps the same pointer with FALSE,
            // because a second release would drop a reference it does not own.
            COleDispatchDriver holder(shape, TRUE);
            CMoLine figure(shape, FALSE);
            CMoParts parts(figure.GetParts(), TRUE);
            // Only part 0 is read, which is enough for an image outlined by one rectangle.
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
        // The frame is in hundredths of a millimetre, so the picture is 20 mm wide and 10 mm high.
        const RECT frame{0, 0, 2000, 1000};
        HDC dc = ::CreateEnhMetaFile(nullptr, nullptr, &frame, nullptr);
        // Closing the device context ends the recording and returns the metafile handle. With no
        // file name given, it lives in memory until the destructor deletes it.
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
    // The order matters because each name depends on the files already present: the second "W-1"
    // gets " (1)" and the third " (2)". An empty well id becomes "Invalid" in the file name only,
    // and is numbered in the same way.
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
    // Two names but one value: the second name has no partner, and the image must still be added.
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
        // At least four, since an outline may repeat its first corner at the end.
        ASSERT_GE(rows[i].corners.size(), 4u);
    }
    // Ten high beside the point, twice as wide as high.
    const auto& c = rows[0].corners;
    // Corners 0 and 2 lie diagonally opposite, so their differences give height and width: 10 high
    // and, at the ratio 2 to 1, 10 * 2 / 1 = 20 wide.
    EXPECT_DOUBLE_EQ(std::abs(c[0].y - c[2].y), 10.0);
    EXPECT_DOUBLE_EQ(std::abs(c[0].x - c[2].x), 20.0);
    // Opening the file as a metafile shows that it holds a picture and not just the expected name.
    EXPECT_NE(::GetEnhMetaFile((group.folder / "orvpi_W-1.emf").c_str()), nullptr);
}

TEST(CPostedImageSheet, AddPostedImageWithoutPictureWritesNothing)
{
    PostedGroup group;
    // A null picture gives 0 and stops before anything is written, so neither a record nor a file
    // is left without the other.
    EXPECT_EQ(group.sheet.AddPostedImage(nullptr, XYZPt{0, 0, 0}, "W-2", 1, 1, 5, nullptr, nullptr), 0u);
    EXPECT_TRUE(group.Rows().empty()) << "no record names a missing file";
    EXPECT_FALSE(group.Image("orvpi_W-2.emf"));
}

TEST(CPostedImageSheet, PlainImageFileNames)
{
    const struct
    {
        const char* name;
        // A plain name has no folder part. Both kinds of slash, a drive colon, the parent folder
        // and an empty name are refused, whichever platform's syntax they come from.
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
    // Corrections are looked up by a key built from record attributes, so "W-1" finds nothing
    // unless a key is defined.
    ASSERT_TRUE(corrections->HasKeyDefinition());
    // The users moved W-1 by (5, 7) and resized it; W-2 is left as the settings place it.
    CEntityCorrection* moved = corrections->LookupCorrection("W-1");
    // When no correction exists for the well yet, one is made by announcing an entity with the
    // same well id, and the lookup is repeated.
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

    // Both images get width 4 and offset 1 on the right side. The call works on the whole group,
    // and the corrections are applied on top of that placement.
    EXPECT_EQ(group.sheet.UpdateGeometry(4, 1, mpPostRight), 1);
    const auto rows = group.Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The expected rectangle comes from the image class itself. The image starts with size 10, as
    // it was added, and gets its new width from SetWidth, as the update does it.
    CPostedImage plain(mpPostRight, XYZPt{100, 0, 0}, 1, 10, 1, 1);
    plain.SetWidth(4);
    XYZPt expected[4];
    plain.GetBoundingRect(expected);
    ASSERT_GE(rows[1].corners.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(rows[1].corners[k].x, expected[k].x, 1e-9);
        EXPECT_NEAR(rows[1].corners[k].y, expected[k].y, 1e-9);
    }
    // Bit 2 of Override marks an image placed by a user's correction; W-2 has none.
    EXPECT_EQ(rows[1].override & 2, 0);
    ASSERT_GE(rows[0].corners.size(), 4u);
    EXPECT_EQ(rows[0].override & 2, 2) << "the moved image is marked";
    CPostedImage shifted(mpPostRight, XYZPt{0, 0, 0}, 1, 10, 1, 1);
    shifted.SetWidth(4);
    // The move by (5, 7) and then the resize to 8 by 4 are applied after the new width, so the
    // user's size wins over the setting.
    shifted.Move(5, 7);
    shifted.Resize(8, 4);
    shifted.GetBoundingRect(expected);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(rows[0].corners[k].x, expected[k].x, 1e-9);
        EXPECT_NEAR(rows[0].corners[k].y, expected[k].y, 1e-9);
    }
    // The width is the user's 8 and not the 4 passed to UpdateGeometry.
    EXPECT_NEAR(std::abs(rows[0].corners[0].x - rows[0].corners[2].x), 8.0, 1e-9) << "resized";
}

TEST(CPostedImageSheet, DeleteFilesKeepsAnotherGroupsMetafiles)
{
    PostedGroup group;
    Picture picture;
    ASSERT_NE(group.sheet.AddPostedImage(picture.handle, XYZPt{0, 0, 0}, "W-1", 1, 1, 10, nullptr, nullptr), 0u);
    // Another group's metafile of the same pattern in the same folder.
    ASSERT_NE(::CopyEnhMetaFile(picture.handle, (group.folder / "orvpi_W-9.emf").c_str()), nullptr);
    // Gives up access to the files before they are deleted.
    EXPECT_TRUE(group.sheet.AccessFiles(mpSheetNone, nullptr));
    // The group's own metafile and shapefile go. The other file fits the same name pattern but no
    // record of this group names it, so deleting by pattern would remove too much.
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
    // Both sheets have the same folder, name, type and description, so any difference between the
    // two byte strings comes from the class that stores them.
    const Bytes shared = StoreToBytes([&](CArchive& ar) { plain.SerializeSheet(ar, group.desc.get(), nullptr); });
    const Bytes stored =
        StoreToBytes([&](CArchive& ar) { posted.SerializeSheet(ar, group.desc.get(), nullptr); });
    // The posted-image record is the plain one with four bytes in front: the number 1, lowest byte
    // first.
    ASSERT_EQ(stored.size(), shared.size() + 4);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Bytes(stored.begin() + 4, stored.end()), shared);

    // A load takes any schema value there.
    Bytes other = stored;
    other[0] = 7;
    CPostedImageSheet loaded;
    // Starts at 0, so the 1 checked below must come from the load.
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
    // Until here the group has write access. With read access both geometry calls return 0, in
    // contrast to the 1 above, which means that nothing had to be done.
    ASSERT_TRUE(group.sheet.AccessFiles(mpSheetRead, nullptr));
    EXPECT_EQ(group.sheet.ApplyGeometryChanges(group.desc.get()), 0);
    EXPECT_EQ(group.sheet.UpdateGeometry(1, 0, mpPostRight), 0);

    // A declined change keeps the current width, offset and side, and the new units.
    std::unique_ptr<CEntityDesc> changed(CEntityMgr().CopyEntityDesc(kPostedImages));
    CRenderPostedImage* wanted = changed->GetPostedImageRenderDesc();
    ASSERT_NE(wanted, nullptr);
    // All four settings are given new values, so the comparisons below show which ones were put
    // back and which one stayed.
    wanted->SetWidth(9);
    wanted->SetOffset(3);
    wanted->SetPostingLocation(mpPostCenter);
    wanted->SetSizeUnits(2);
    group.sheet.RetainGeometrySettings(changed.get());
    const CRenderPostedImage* current = group.desc->GetPostedImageRenderDesc();
    // Fetched again after the call instead of reusing wanted, so the check does not depend on the
    // earlier pointer still being the description's current one.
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
    // Gives the files orvpi_W-1.emf, orvpi_W-2.emf and orvpi_W-1 (1).emf. The repeated well is
    // what the copy has to skip.
    for (const char* well : {"W-1", "W-2", "W-1"})
        ASSERT_NE(source.sheet.AddPostedImage(picture.handle, XYZPt{10, 20, 0}, well, 1, 1, 10, nullptr, nullptr), 0u);
    // Ends the adding of records before the copy reads the source from its path.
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
    // The fixture makes its own folder, so the sheet is pointed at the source's folder under
    // another name and its files are created and opened there. Only then can copied metafiles
    // collide with existing ones.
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
    // This group has its own folder, so no copy gets a number and the missing source file is the
    // only special case.
    PostedGroup third;
    EXPECT_TRUE(third.CopyFrom(source));
    rows = third.Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The record of W-2 is still copied, but its file name is emptied so that it does not point to
    // a file that is not there.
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
    // A copy of the system, taken before the update gives the sheet its new one; the expected
    // position is computed from it.
    const CTCoordSys source(*group.sheet.GetCoordSys());

    EXPECT_EQ(group.sheet.UpdateCoords(&target, nullptr), 0u);

    CTTransform transform;
    bool differ = false;
    ASSERT_EQ(CSheet::SetupTransform(&source, &target, transform, differ), 0u);
    double x = 0, y = 0, z = 0;
    // The expected point comes from a separate transform of the original position, to be compared
    // with the stored JustPtX and JustPtY.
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
    // Moving four corners from one zone to another would tilt the rectangle slightly. Exactly
    // equal coordinates along each side show that it was built anew from the moved point.
    EXPECT_DOUBLE_EQ(c[1].x, c[2].x);
    EXPECT_DOUBLE_EQ(c[2].y, c[3].y);
    // The middle of the rectangle stays within one image height, 100, of the moved point, so the
    // rectangle went with it.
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
    // The clip covers 0 to 200 in both directions. "In" lies left of x = 100 and is wholly inside;
    // "Across" reaches ten units left from 205 and so crosses the edge at 200.
    ASSERT_EQ(clip.setExtents(200, 0, 200, 0), 0);
    // Both clip modes must give the same result, so an image is kept whole or dropped, never cut.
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
        // Exactly four corners: the rectangle went through clipping without extra or lost points.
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
    // Creates the sheet again with EPSG 32614 in place of the fixture's 32615, so the copy has to
    // transform each position.
    target.sheet.Create(target.folder.String().c_str(), target.name, &other, stDefault);
    EXPECT_TRUE(target.CopyFrom(source));
    const auto rows = target.Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& c = rows[0].corners;
    ASSERT_EQ(c.size(), 4u);
    // Exact equality along the sides shows that the copy, like a coordinate update, does not store
    // a tilted rectangle.
    EXPECT_DOUBLE_EQ(c[0].y, c[1].y);
    EXPECT_DOUBLE_EQ(c[1].x, c[2].x);
    EXPECT_DOUBLE_EQ(c[2].y, c[3].y);
    // Easting 500000 is the central meridian of zone 15, six degrees east of that of zone 14, so
    // in the new system the easting must be far greater than 600000.
    EXPECT_GT(c[0].x, 500000 + 100000) << "moved into the next zone west";
}

namespace {

struct Box
{
    double minX, minY, maxX, maxY;
};

// Gives the same box whatever the order of the corners and whether or not the first one is
// repeated. Needs at least one corner, since the first one starts the limits.
Box BoxOf(const std::vector<XYZPt>& corners)
{
    Box box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const XYZPt& p : corners) {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    }
    return box;
}

::testing::AssertionResult SameBox(const Box& actual, const Box& expected)
{
    const double a[4] = {actual.minX, actual.minY, actual.maxX, actual.maxY};
    const double e[4] = {expected.minX, expected.minY, expected.maxX, expected.maxY};
    // The tolerance grows with the coordinate: 1e-6 for values up to 1, but about 3.5 at a
    // northing of 3500000. The failure names the first coordinate that differs, in the order min
    // x, min y, max x, max y.
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[i] - e[i]) > 1e-6 * std::max(1.0, std::fabs(e[i])))
            return ::testing::AssertionFailure() << "coordinate " << i << " is " << a[i] << ", expected " << e[i];
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(CPostedImageSheet, CoordinateUpdateKeepsEveryCorrectionWithItsRecord)
{
    ScopedScriptedUI ui;
    PostedGroup group;
    Picture picture;
    // Two images of one well: only the second key attribute, the metafile, tells them apart.
    const XYZPt wells[3] = {{600000, 3500000, 0}, {600000, 3500000, 0}, {620000, 3510000, 0}};
    const char* ids[3] = {"W-1", "W-1", "W-2"};
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(group.sheet.AddPostedImage(picture.handle, wells[i], ids[i], 2, 1, 100, nullptr, nullptr), 0u);
    group.sheet.CloseFastShapeFile();

    CEntityCorrections* corrections = group.doc.GetEntityCorrections(kPostedImages);
    ASSERT_NE(corrections, nullptr);
    // The corrections are emptied before the key changes, since those stored under the old key
    // would not be found by the new one.
    corrections->RemoveAll();
    corrections->SetKeyDefinition(CEntityCorrectionKey({"Well ID", "ImageFile"}));
    // Builds the lookup text as the two-part key does, with "~" between the values, for example
    // "W-1~orvpi_W-1 (1).emf" for the second image.
    auto keyOf = [](const PostedGroup::Row& row) { return row.well + "~" + row.file; };
    auto rows = group.Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(group.desc.get()));
        entity->SetAttrValue("Well ID", row.well);
        entity->SetAttrValue("ImageFile", row.file);
        entity->AddNode(row.corners[0].x, row.corners[0].y, 0);
        corrections->EntityAdded(entity.get());
    }
    // Three corrections for two wells show that the file name keeps the two images of W-1 apart; a
    // key of the well alone would merge them.
    ASSERT_EQ(corrections->GetCount(), 3);
    // The user moved the second image of W-1; the geometry update places it so.
    const CInfoMove move(300, 200);
    ASSERT_NE(corrections->LookupCorrection(keyOf(rows[1])), nullptr);
    // The move has to be set before UpdateGeometry, which reads the corrections while it places
    // the images.
    corrections->LookupCorrection(keyOf(rows[1]))->SetMove(&move);
    ASSERT_EQ(group.sheet.UpdateGeometry(400, 50, mpPostRight), 1);
    rows = group.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].override & 2, 2);
    EXPECT_EQ(rows[0].override & 2, 0);
    // Each correction's base is where the library put its image before the user's move.
    for (const auto& row : rows) {
        const Box box = BoxOf(row.corners);
        // The stored box of the moved image already includes its move of (300, 200), so the move
        // is subtracted to get the base. The other two boxes are used as they are.
        const double dx = row.override & 2 ? move.GetDX() : 0.0, dy = row.override & 2 ? move.GetDY() : 0.0;
        corrections->LookupCorrection(keyOf(row))->SetBase(box.minX - dx, box.minY - dy, box.maxX - dx, box.maxY - dy);
    }
    // The points are saved now because the coordinate update overwrites JustPtX and JustPtY.
    std::vector<XYZPt> justBefore;
    {
        std::unique_ptr<CMoRecordsetEx> records(group.sheet.GetNewRecordSet(nullptr));
        for (records->MoveFirst(); !records->GetEOF(); records->MoveNext()) {
            XYZPt p{};
            records->GetValue("JustPtX", p.x);
            records->GetValue("JustPtY", p.y);
            justBefore.push_back(p);
        }
    }

    CTCoordSys utm16;
    ASSERT_EQ(utm16.initFromEPSG(32616), 0);
    const CTCoordSys utm15(*group.sheet.GetCoordSys());
    ASSERT_EQ(group.sheet.UpdateCoords(&utm16, nullptr), 0u);
    // The update finished without showing the user a message.
    EXPECT_TRUE(ui.Shown().empty());

    CTTransform transform;
    transform.setSourceSystem(utm15);
    transform.setTargetSystem(utm16);
    const auto after = group.Rows();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(corrections->GetCount(), 3);
    std::unique_ptr<CMoRecordsetEx> records(group.sheet.GetNewRecordSet(nullptr));
    records->MoveFirst();
    // The record set advances together with i, so the points read from it belong to the same
    // record as after[i] and rows[i].
    for (size_t i = 0; i < after.size(); ++i, records->MoveNext()) {
        SCOPED_TRACE(keyOf(after[i]).GetString());
        // The record's key still finds its own correction, and the box the user left is the
        // record's moved rectangle.
        const CEntityCorrection* correction = corrections->LookupCorrection(keyOf(after[i]));
        ASSERT_NE(correction, nullptr);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_TRUE(correction->GetBase(x0, y0, x1, y1));
        // A correction without a move counts as a move of zero, so one comparison serves all three
        // records.
        const double dx = correction->GetMove() ? correction->GetMove()->GetDX() : 0.0;
        const double dy = correction->GetMove() ? correction->GetMove()->GetDY() : 0.0;
        // Base plus move must equal the stored rectangle. If only the record or only the
        // correction had been transformed, the two would be a whole zone apart.
        EXPECT_TRUE(SameBox(BoxOf(after[i].corners), Box{x0 + dx, y0 + dy, x1 + dx, y1 + dy}));
        EXPECT_EQ(after[i].override & 2, rows[i].override & 2);

        // The rectangle moved with its record: the box of its corners moved through PROJ.
        std::vector<XYZPt> moved;
        for (const XYZPt& p : rows[i].corners) {
            XYZPt q{};
            ASSERT_EQ(transform.forward(p.x, p.y, 0.0, q.x, q.y, q.z), 0);
            moved.push_back(q);
        }
        // The four transformed corners are slightly tilted, so their enclosing box is compared,
        // which is what the record keeps as its upright rectangle.
        EXPECT_TRUE(SameBox(BoxOf(after[i].corners), BoxOf(moved)));
        double jx = 0, jy = 0, z = 0, ex = 0, ey = 0;
        records->GetValue("JustPtX", jx);
        records->GetValue("JustPtY", jy);
        ASSERT_EQ(transform.forward(justBefore[i].x, justBefore[i].y, 0.0, ex, ey, z), 0);
        // One millimetre is allowed, since the coordinates are in metres and went through the
        // stored fields.
        EXPECT_NEAR(jx, ex, 1e-3);
        EXPECT_NEAR(jy, ey, 1e-3);
    }
    // The moved image is still its move away from where the library would put it.
    const CEntityCorrection* movedCorrection = corrections->LookupCorrection(keyOf(after[1]));
    ASSERT_NE(movedCorrection->GetMove(), nullptr);
    // The move is converted as well, and scale and direction differ a little between the zones, so
    // it need not be exactly 300; the bound only shows that it was neither lost nor set to zero.
    EXPECT_GT(movedCorrection->GetMove()->GetDX(), 250.0);
    // The conversion must not invent a move for an image the user left alone.
    EXPECT_EQ(corrections->LookupCorrection(keyOf(after[0]))->GetMove(), nullptr);
}

TEST(CPostedImageSheet, CopiedFieldTheDestinationLacksIsReportedAsAnError)
{
    ScopedScriptedUI ui;
    std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(kPostedImages));
    // The extra field exists in this copy of the description only, so the source table has a
    // column that the destination, built from the unchanged description, lacks.
    desc->GetTableDesc()->AddField(CFieldDesc("Extra", 8, 20));
    SheetGroup<PostedSheet> source(std::move(desc), mpSheetWrite);
    CTCoordSys system;
    ASSERT_EQ(system.initFromEPSG(32615), 0);
    // SheetGroup is used directly because PostedGroup takes no description; its set-up with the
    // coordinate system is therefore repeated here.
    source.sheet.Create(source.folder.String().c_str(), source.name, &system, stDefault);
    Picture picture;
    ASSERT_NE(source.sheet.AddPostedImage(picture.handle, XYZPt{600000, 3500000, 0}, "W-1", 2, 1, 100, nullptr, nullptr),
              0u);
    source.sheet.CloseFastShapeFile();

    PostedGroup destination;
    destination.sheet.PrepareCopyObjects();
    const CString path((source.folder / std::string(source.name)).c_str());
    EXPECT_FALSE(destination.sheet.CopyObjects(path, source.sheet.GetCoordSys(), nullptr, nullptr, 0, nullptr, nullptr,
                                               nullptr, nullptr, &source.sheet));
    // The copy bracket is closed after a failed copy too.
    destination.sheet.EndCopyObjects();
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, "Could not copy mapped field data.");
    EXPECT_EQ(ui.Shown()[0].caption, "Error");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Error);
    // The failure shows up at the first record, and that record is withdrawn instead of being
    // stored without its extra value.
    EXPECT_TRUE(destination.Rows().empty()) << "the record is cancelled";
}

TEST(CPostedImageSheet, UpdateGeometryKeepsTheNewPlacementInCorrectionsWithAdditionalInformation)
{
    PostedGroup group;
    Picture picture;
    ASSERT_NE(group.sheet.AddPostedImage(picture.handle, XYZPt{0, 0, 0}, "W-1", 1, 1, 10, nullptr, nullptr), 0u);
    ASSERT_NE(group.sheet.AddPostedImage(picture.handle, XYZPt{100, 0, 0}, "W-2", 1, 1, 10, nullptr, nullptr), 0u);
    CEntityCorrections* corrections = group.doc.GetEntityCorrections(kPostedImages);
    ASSERT_NE(corrections, nullptr);
    // Starts from an empty list, so both corrections come from the entities below and have no
    // additional information yet.
    corrections->RemoveAll();
    for (const char* well : {"W-1", "W-2"}) {
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(group.desc.get()));
        entity->SetAttrValue("Well ID", well);
        entity->AddNode(0, 0, 0);
        corrections->EntityAdded(entity.get());
    }
    // Only W-1 gets additional information, which makes W-2 the counter-example: the update must
    // not add any there.
    corrections->LookupCorrection("W-1")->SetAddInfo("placed by hand");

    ASSERT_EQ(group.sheet.UpdateGeometry(4, 1, mpPostLeft), 1);
    const auto rows = group.Rows();
    ASSERT_EQ(rows.size(), 2u);
    const CEntityCorrection* kept = corrections->LookupCorrection("W-1");
    // Starts at -1 so that a posting location left unwritten does not look like a real one.
    int postLoc = -1;
    double offset = 0, rect[4] = {};
    ASSERT_TRUE(kept->GetAddInfoPlacement(postLoc, offset, rect));
    EXPECT_EQ(postLoc, mpPostLeft);
    EXPECT_EQ(offset, 1.0);
    const Box box = BoxOf(rows[0].corners);
    // The rectangle is kept as min x, min y, max x, max y and must match the one written to the
    // record, so both describe the same new placement.
    EXPECT_TRUE(SameBox(Box{rect[0], rect[1], rect[2], rect[3]}, box));
    // Without additional information a correction gets none.
    EXPECT_FALSE(corrections->LookupCorrection("W-2")->HasAddInfo());

    // The placement is kept with the corrections' own record.
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { corrections->Serialize(ar); });
    CEntityCorrections read(kPostedImages);
    LoadFromBytes(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    // After storing and loading, the whole text is compared, so the placement has to survive
    // together with the rest of the additional information.
    EXPECT_EQ(read.LookupCorrection("W-1")->GetAddInfo(), kept->GetAddInfo());
}
