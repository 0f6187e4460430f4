// Questions answered through the layer document on shapefile groups: searches, collections,
// collected points in another system, and the extents kept while displays dropped the layer or
// given by the project's area of interest.
#include "LyrDocFixture.h"

#include "renderers/DRect.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/XYZPts.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace lyrdoc_search_test {

namespace {

// The using-declarations make these CLyrDoc members callable from the tests, so the fixture can
// create a document and set its access itself instead of going through a CLyrDocReference.
class SearchDoc : public CLyrDoc
{
public:
    explicit SearchDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::DereferenceDisplayLayers;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::ReferenceDisplayLayers;
    using CLyrDoc::SetLayerAccess;
};

CTCoordSys System(int epsg)
{
    CTCoordSys system;
    // initFromEPSG returns 0 on success. The check is EXPECT because a fatal assertion cannot be
    // used in a function that returns a value, so after a failed lookup the system is still
    // returned.
    EXPECT_EQ(system.initFromEPSG(epsg), 0) << epsg;
    return system;
}

// Gives each test its own new layer in EPSG 32615, UTM zone 15 north in metres, which is why the
// coordinates in the tests are eastings and northings. The helpers fill the layer through the
// document.
class CLyrDocSearchTest : public LyrDocTest
{
protected:
    CLyrDocSearchTest()
    {
        mo::RegisterMapObjects();
        std::filesystem::create_directory(temp / "Wells");
        layerFile = temp / "Wells/Layer.vsl";
        // The folder has to exist before the layer file is created and flushed into it.
        document = std::make_unique<SearchDoc>(layerFile);
        EXPECT_TRUE(document->Create("Wells", layerFile.c_str(), nullptr, 3, System(32615)));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        EXPECT_TRUE(document->FlushVsl());
    }
    ~CLyrDocSearchTest() override
    {
        // Destroys the document while the project settings a test may have made are still in
        // place. As a member it would otherwise outlive the ClearProject call below.
        document.reset();
        // The project is shared by the whole process, so one left set would carry over into the
        // next test.
        COVProjectInfo::ClearProject();
    }

    void AddGroup(DWORD key)
    {
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(key));
        // A fatal failure leaves only this helper; the calling test runs on and fails at its later
        // checks.
        ASSERT_NE(desc, nullptr);
        ASSERT_TRUE(document->CreateObjectGroup(stDefault, desc.get(), nullptr, 1, true));
    }
    // A point of a group's type with a text attribute.
    void AddPoint(DWORD key, double x, double y, const char* field, const char* value)
    {
        std::unique_ptr<CEntity> entity(CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(key)));
        entity->AddNode(x, y, 0.0);
        entity->SetAttrValue(field, value);
        // The unique_ptr keeps ownership of the entity, so this list must not delete it as well.
        // Being declared later, the list is also destroyed first.
        CEntities one(0);
        one.AddTail(entity.get());
        ASSERT_EQ(document->AddEntities(one), 1);
    }
    // A set ignores order and merges duplicates: two records named A would give one name. The
    // tests therefore check the returned count beside the names.
    static std::set<std::string> Names(const CEntities& found, const char* field)
    {
        std::set<std::string> names;
        for (CEntity* entity : found) {
            CString value;
            entity->GetAttrValue(field, value);
            names.insert(value.GetString());
        }
        return names;
    }

    std::string layerFile;
    std::unique_ptr<SearchDoc> document;
};

const DWORD kPoints = MakeEntityTypeKey(10, 1);

} // namespace

TEST_F(CLyrDocSearchTest, SearchesAndCollectionsFindTheGroupsRecords)
{
    AddGroup(kPoints);
    AddPoint(kPoints, 600000, 3500000, "Name", "A");
    AddPoint(kPoints, 600050, 3500000, "Name", "B");
    AddPoint(kPoints, 610000, 3510000, "Name", "C");

    CEntities found(1);
    // The point lies 10 m from A, 40 m from B and about 14 km from C, so a distance of 100 takes
    // in A and B while 20 leaves only A.
    tagDPNT2D near{600010, 3500000};
    EXPECT_EQ(document->SearchByDistance(found, &near, 1, 100.0, nullptr), 2);
    EXPECT_EQ(Names(found, "Name"), (std::set<std::string>{"A", "B"}));
    found.Clear();
    EXPECT_EQ(document->SearchByDistance(found, &near, 1, 20.0, nullptr), 1);
    EXPECT_EQ(Names(found, "Name"), (std::set<std::string>{"A"}));

    // A closed ring round C finds C alone, through the document and through its group.
    tagDPNT2D ring[5] = {{609000, 3509000}, {611000, 3509000}, {611000, 3511000}, {609000, 3511000}, {609000, 3509000}};
    found.Clear();
    // The five points are four corners with the first repeated to close the ring, which reaches
    // 1000 m from C on each side.
    EXPECT_EQ(document->SearchShape(found, ring, 5, 6, nullptr, false), 1);
    EXPECT_EQ(Names(found, "Name"), (std::set<std::string>{"C"}));
    found.Clear();
    EXPECT_EQ(document->SearchShapeByEntityID(kPoints, found, ring, 5, 6, nullptr), 1);
    EXPECT_EQ(Names(found, "Name"), (std::set<std::string>{"C"}));

    found.Clear();
    EXPECT_EQ(document->SearchExpressionByEntityID(kPoints, found, "Name = 'B'"), 1);
    EXPECT_EQ(Names(found, "Name"), (std::set<std::string>{"B"}));

    // The collection empties the list first.
    EXPECT_EQ(document->CollectByType(found, kPoints), 3);
    // The list still held B from the expression search, so a count of 3 and not 4 shows that it
    // was emptied.
    EXPECT_EQ(found.GetCount(), 3);
    EXPECT_EQ(Names(found, "Name"), (std::set<std::string>{"A", "B", "C"}));
}

TEST_F(CLyrDocSearchTest, WellMarkersCollectTheWellGroupsAndReprojectThem)
{
    const DWORD wells = MakeEntityTypeKey(2000, 1), bottoms = MakeEntityTypeKey(2000, 3),
                surfaces = MakeEntityTypeKey(2000, 4), locations = MakeEntityTypeKey(2000, 10);
    for (DWORD key : {wells, bottoms, surfaces, locations})
        AddGroup(key);
    AddPoint(wells, 600000, 3500000, "Well ID", "101");
    AddPoint(bottoms, 601000, 3500000, "Well ID", "102");
    AddPoint(surfaces, 602000, 3500000, "Well ID", "103");
    AddPoint(locations, 603000, 3500000, "Well ID", "104");
    AddPoint(locations, 604000, 3500000, "Well ID", "no number");

    // No group of markers: the well groups answer, bottom holes or surface locations by choice.
    const DWORD markers = MakeEntityTypeKey(2000, 200);
    // The choice among the well groups is tested only if the layer has no group for the markers
    // key itself.
    ASSERT_EQ(document->FindObjectGroupData(markers), nullptr);
    // The Well ID arrives as the z of each point. Sorting makes the comparison independent of the
    // order in which the groups are visited.
    auto values = [](const CXYZPts& points) {
        std::vector<double> z;
        for (int i = 0; i < points.GetSize(); ++i)
            z.push_back(points.GetAt(i).z);
        std::sort(z.begin(), z.end());
        return z;
    };
    CXYZPts points;
    // Wells give 101, bottom holes 102 and locations 104. The location whose Well ID is not a
    // number is left out, so the count is 3 and not 4.
    EXPECT_EQ(document->CollectXYZField(points, markers, "WellId", nullptr, 1), 3);
    EXPECT_EQ(values(points), (std::vector<double>{101, 102, 104}));
    // The list is passed on uncleared, so the count of 3 also shows that each collection starts
    // afresh.
    EXPECT_EQ(document->CollectXYZField(points, markers, "WellId", nullptr, 0), 3);
    EXPECT_EQ(values(points), (std::vector<double>{101, 103, 104}));

    // Into another system: every point as PROJ moves it.
    const CTCoordSys geographic = System(4326);
    ASSERT_EQ(document->CollectXYZField(points, wells, "WellId", &geographic, 0), 1);
    CTTransform transform;
    transform.setSourceSystem(System(32615));
    transform.setTargetSystem(geographic);
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(transform.forward(600000.0, 3500000.0, 0.0, x, y, z), 0);
    EXPECT_NEAR(points.GetAt(0).x, x, 1e-9);
    EXPECT_NEAR(points.GetAt(0).y, y, 1e-9);
    // z carries the Well ID and not a height, so it must come through the reprojection unchanged.
    EXPECT_EQ(points.GetAt(0).z, 101.0);
    // The layer's own system leaves the points as they are.
    const CTCoordSys own = System(32615);
    ASSERT_EQ(document->CollectXYZField(points, wells, "WellId", &own, 0), 1);
    // Compared exactly, since no transformation should have touched the value.
    EXPECT_EQ(points.GetAt(0).x, 600000.0);
}

TEST_F(CLyrDocSearchTest, ExtentsWhileDroppedAndOfTheAreaOfInterest)
{
    AddGroup(kPoints);
    AddPoint(kPoints, 600000, 3500000, "Name", "A");
    AddPoint(kPoints, 610000, 3520000, "Name", "B");

    tagDRECT rect{};
    ASSERT_TRUE(document->GetDereferencedExtents(rect));
    EXPECT_EQ(rect.left, 600000.0);
    EXPECT_EQ(rect.right, 610000.0);
    EXPECT_EQ(rect.top, 3520000.0);
    EXPECT_EQ(rect.bottom, 3500000.0);
    // While the displays have dropped the layer, the extents it had then stand.
    document->DereferenceDisplayLayers();
    // C lies beyond both the right and the top edge, so the kept extents would visibly change if
    // it were counted.
    AddPoint(kPoints, 620000, 3530000, "Name", "C");
    tagDRECT kept{};
    ASSERT_TRUE(document->GetDereferencedExtents(kept));
    EXPECT_EQ(kept.left, 600000.0);
    EXPECT_EQ(kept.right, 610000.0);
    EXPECT_EQ(kept.top, 3520000.0);
    EXPECT_EQ(kept.bottom, 3500000.0);
    document->ReferenceDisplayLayers();
    ASSERT_TRUE(document->GetDereferencedExtents(rect));
    EXPECT_EQ(rect.right, 620000.0);

    // The project's extents, or the layer's area of interest, in the layer's system.
    CTExtents geographic;
    geographic.initCoordSystem(System(4326));
    // The order is top, bottom, right, left, the same as getExtents fills below.
    geographic.setExtents(32.0, 31.0, -92.5, -93.5);
    CTExtents north;
    north.initCoordSystem(System(4326));
    north.setExtents(31.7, 31.5, -93.0, -93.2);
    COVProjectSettings project;
    project.extents = geographic;
    project.areasOfInterest["North"] = north;
    COVProjectInfo::SetProject(project);

    CTExtents area;
    // The layer is still named plain Wells, with no area in front, so the project's own extents
    // are expected.
    ASSERT_TRUE(document->GetAOIExtents(area));
    CTExtents expected(geographic);
    ASSERT_EQ(expected.transform(System(32615)), 0);
    double top = 0, bottom = 0, right = 0, left = 0, eTop = 0, eBottom = 0, eRight = 0, eLeft = 0;
    // getExtents reports success with a nonzero value, whereas transform does so with 0.
    ASSERT_NE(area.getExtents(top, bottom, right, left), 0);
    ASSERT_NE(expected.getExtents(eTop, eBottom, eRight, eLeft), 0);
    EXPECT_NEAR(left, eLeft, 1e-6);
    EXPECT_NEAR(top, eTop, 1e-6);
    // The comparisons above would also pass if both sides had stayed in degrees, where left is
    // -93.5.
    EXPECT_GT(left, 300000.0) << "in UTM metres";

    document->GetAttributes().SetLayerName("North\\Wells");
    // The area is the part of the layer name before the backslash, and it is the key looked up in
    // areasOfInterest.
    ASSERT_EQ(document->GetLayerAOI(), "North");
    ASSERT_TRUE(document->GetAOIExtents(area));
    CTExtents northExpected(north);
    ASSERT_EQ(northExpected.transform(System(32615)), 0);
    ASSERT_NE(area.getExtents(top, bottom, right, left), 0);
    ASSERT_NE(northExpected.getExtents(eTop, eBottom, eRight, eLeft), 0);
    EXPECT_NEAR(left, eLeft, 1e-6);
    EXPECT_NEAR(right, eRight, 1e-6);
    // An area the project does not have gives nothing.
    document->GetAttributes().SetLayerName("South\\Wells");
    EXPECT_FALSE(document->GetAOIExtents(area));
}

} // namespace lyrdoc_search_test
