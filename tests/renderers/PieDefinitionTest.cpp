// Pie definitions: defaults, copies, the column map, the archive records and the editor link.
#include "renderers/ConditionalPie.h"
#include "renderers/PieFactory.h"
#include "renderers/PieFactoryHost.h"
#include "renderers/PieWedge.h"

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/Exception.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace pie_definition_test {

namespace {

// Checks pie definitions from their defaults through copying, assignment and archiving, then the
// pie list's spatial index and the link between an editor and its host. Tests build a definition
// with setters and helper-made wedges, store it to bytes or load hand-written bytes, and compare
// what the getters return. Wedges come from new and are handed to a factory or list; the tests
// never delete them. The column map and the alias flag are static and shared by the factories, so
// one test tears them down and expects the next factory to fill the map again.
CWedgeInfo* Wedge(const char* label, DWORD color, const char* op = "", const char* value = "", const char* op2 = "",
                  const char* value2 = "")
{
    auto* wedge = new CWedgeInfo;
    wedge->SetFieldSerialized(label);
    wedge->SetColor(color);
    wedge->SetOperator(op);
    wedge->SetFilter(value);
    wedge->SetOperator2(op2);
    wedge->SetFilter2(value2);
    return wedge;
}

// The record of one wedge as version 4 writes it.
ByteWriter& WedgeV4(ByteWriter& w, const char* label, DWORD color, const char* op, const char* value,
                    const char* op2, const char* value2)
{
    // The colour goes in as a 32-bit number, as wedge records have it from version 3 on; earlier
    // records hold it as decimal text. The leading 4 is the wedge's own version, independent of
    // the version that opens the factory record.
    return w.I32(4).Str(label).U32(color).Str(op).Str(value).Str(op2).Str(value2);
}

} // namespace

TEST(CPieFactory, DefaultsWithoutProject)
{
    CPieFactory factory;
    EXPECT_TRUE(factory.ArePiesShowing());
    EXPECT_TRUE(factory.GetShowLegend());
    EXPECT_TRUE(factory.GetConstantAngle());
    EXPECT_TRUE(factory.GetDonuts());
    EXPECT_EQ(factory.GetMapSize(), 700.0);
    EXPECT_EQ(factory.GetMinSize(), 100.0);
    EXPECT_EQ(static_cast<int>(factory.GetMapUnits()), 71);
    EXPECT_EQ(factory.GetTransparency(), 0);
    EXPECT_EQ(factory.GetNumWedges(), 0);
    EXPECT_TRUE(factory.GetFilter().IsEmpty());
    // The setter clamps to 0..100 instead of refusing the value: 150 is kept as 100 and -5 as 0.
    factory.SetTransparency(150);
    EXPECT_EQ(factory.GetTransparency(), 100);
    factory.SetTransparency(-5);
    EXPECT_EQ(factory.GetTransparency(), 0);
}

TEST(CColumnMap, HoldsTheSixtyThreeColumnsOnce)
{
    CPieFactory first;
    // Taken before the second factory exists, so that a constructor adding its columns again would
    // show as a different count below.
    const auto count = CPieFactory::m_ColumnMap->GetCount();
    CPieFactory second;
    EXPECT_EQ(count, 63);
    EXPECT_EQ(CPieFactory::m_ColumnMap->GetCount(), 63);

    CColumnInfo info;
    // The key is the column's serialized name. The same info object is filled by each lookup that
    // follows, so its values have to be checked before the next one.
    ASSERT_TRUE(CPieFactory::m_ColumnMap->Lookup("Wells with tops", info));
    EXPECT_EQ(info.m_strAlias, "Wells with tops (d = TVDSS)");
    EXPECT_EQ(info.m_nType, 3);
    EXPECT_EQ(info.m_bCategory, 1);
    EXPECT_TRUE(info.m_strField.IsEmpty());
    EXPECT_EQ(info.GetFlag(0), 1);
    EXPECT_EQ(info.GetFlag(2), 0);
    // In the first operator set flags 0 to 6 are on and 7 and 8 off; the second set has just flag
    // 6 off. Checking all nine positions of both catches a shifted or swapped set.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(info.m_Operators.GetFlag(i), i < 7 ? 1 : 0) << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(info.m_Operators2.GetFlag(i), i == 6 ? 0 : 1) << i;

    ASSERT_TRUE(CPieFactory::m_ColumnMap->Lookup("Wells with faults", info));
    EXPECT_EQ(info.m_Operators.GetFlag(5), 1);
    EXPECT_EQ(info.m_Operators.GetFlag(1), 0);
    ASSERT_TRUE(CPieFactory::m_ColumnMap->Lookup("#", info));
    EXPECT_EQ(info.m_strField, "Well Number");
    EXPECT_EQ(info.m_bCategory, 0);
    ASSERT_TRUE(CPieFactory::m_ColumnMap->Lookup("Spud date", info));
    EXPECT_EQ(info.m_nType, 2);
    EXPECT_EQ(info.m_Operators.GetFlag(7), 1);
    ASSERT_TRUE(CPieFactory::m_ColumnMap->Lookup("Wells with workovers", info));
    EXPECT_EQ(info.m_strField, "Wells with workovers");

    // FindByAlias goes from alias to key and GetAlias from key to alias. Where the two texts
    // differ, the key is not accepted as an alias and gives an empty string. The double space in
    // the production tests alias is part of the text and has to match.
    EXPECT_EQ(CPieFactory::m_ColumnMap->FindByAlias("Wells with tops (d = TVDSS)"), "Wells with tops");
    EXPECT_TRUE(CPieFactory::m_ColumnMap->FindByAlias("Wells with tops").IsEmpty());
    EXPECT_EQ(CPieFactory::m_ColumnMap->GetAlias("Wells with production tests"), "Wells with production tests  (v = P/Z)");
    EXPECT_TRUE(CPieFactory::m_ColumnMap->GetAlias("Scout Field").IsEmpty());
    EXPECT_FALSE(CPieFactory::m_ColumnMap->LookupByAlias("nothing", info));
    EXPECT_EQ(first.GetAliasField("WellHeader", "Name"), "Well Name");
    EXPECT_TRUE(first.GetAliasField("WellHeader", "Unknown").IsEmpty());
}

TEST(CPieFactory, ProcessStateStartsAgainAfterTheProcessObjectsGo)
{
    { CPieFactory factory; }
    // The factory that filled the map is already destroyed here, so the map outlives it.
    ASSERT_EQ(CPieFactory::m_ColumnMap->GetCount(), 63);
    *CPieFactory::m_bIsAliased = true;
    // The flag was set to true just before, so reading false afterwards proves that it was created
    // anew and not merely left alone.
    CProcessObjects::DestroyAll();
    EXPECT_FALSE(CPieFactory::m_ColumnMap.IsCreated());
    EXPECT_FALSE(*CPieFactory::m_bIsAliased);
    CPieFactory again;
    EXPECT_EQ(CPieFactory::m_ColumnMap->GetCount(), 63);
}

TEST(CColumnInfo, AssignmentCopiesFlagsAndOperatorSets)
{
    CColumnInfo source;
    source.Set("Alias", "Field", "Label", 1, 1, 0, 1, 0, 1);
    source.m_Operators.SetFlags(1, 0, 1, 0, 1, 0, 1, 0, 1);
    CColumnInfo target;
    // Leaves the target without a flag array, so the assignment has to allocate one before
    // copying. The pointer is cleared after the delete because it would otherwise dangle and could
    // be written to or freed again.
    delete[] target.m_pFlags;
    target.m_pFlags = nullptr;
    target = source;
    ASSERT_NE(target.m_pFlags, nullptr);
    EXPECT_EQ(target.GetFlag(2), 1);
    EXPECT_EQ(target.m_strLabel, "Label");
    EXPECT_EQ(target.m_Operators.GetFlag(8), 1);
    // Clearing the source afterwards tells a real copy from a shared one: with shared operator
    // sets the target's flag 8 would drop to 0 as well.
    source.m_Operators.SetFlags(0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(target.m_Operators.GetFlag(8), 1); // its own copy
}

TEST(CPieFactory, ArchiveVersion8IsByteExact)
{
    CPieFactory factory;
    factory.SetConstantAngle(false);
    factory.SetDonuts(true);
    factory.AddWedge(Wedge("Wells with tops", RGB(255, 0, 0), ">", "1000", "<", "2000"));
    factory.AddWedge(Wedge("Operator", RGB(0, 0, 255), "=", "Acme"));
    factory.SetMapSize(350.5);
    factory.SetMinSize(80.0);
    factory.SetAutoFieldSerializedName("Status");
    factory.SetFilter("Filters/north.flt");
    factory.SetTransparency(40);
    const Bytes stored = StoreToBytes([&](CArchive& ar) { factory.Serialize(ar); });

    ByteWriter expected;
    // The record opens with version 8, the constant angle flag (0), the donut flag (1) and the
    // wedge count (2). The count must match the wedge records that follow, since nothing else
    // marks where they end.
    expected.I32(8).I32(0).I32(1).I32(2);
    WedgeV4(expected, "Wells with tops", RGB(255, 0, 0), ">", "1000", "<", "2000");
    WedgeV4(expected, "Operator", RGB(0, 0, 255), "=", "Acme", "", "");
    // After the wedges come map size, minimum size, the units as 16 bits, the automatic field, the
    // filter and the transparency. This order is fixed by the format and not by the order of the
    // setter calls above.
    expected.F64(350.5).F64(80.0).U16(71).Str("Status").Str("Filters/north.flt").I32(40);
    EXPECT_EQ(stored, expected.Get());

    // The target starts out different from the stored definition, with hidden pies, no legend and
    // a wedge of its own, so that what loading replaces can be told from what it leaves alone.
    CPieFactory loaded;
    loaded.ShowPies(false);
    loaded.SetShowLegend(false);
    loaded.AddWedge(Wedge("Old", 1)); // a loaded definition holds only the stored wedges
    LoadFromBytes(stored, [&](CArchive& ar) { loaded.Serialize(ar); });
    EXPECT_FALSE(loaded.ChangesRequireRequery(factory));
    EXPECT_EQ(loaded.GetNumWedges(), 2);
    EXPECT_FALSE(loaded.GetConstantAngle());
    EXPECT_EQ(loaded.GetMapSize(), 350.5);
    EXPECT_EQ(loaded.GetMinSize(), 80.0);
    EXPECT_EQ(loaded.GetAutoFieldSerializedName(), "Status");
    EXPECT_EQ(loaded.GetTransparency(), 40);
    EXPECT_FALSE(loaded.ArePiesShowing()); // the show flags are not archived
    EXPECT_FALSE(loaded.GetShowLegend());
}

TEST(CPieFactory, OlderArchivesReadWithTheirDefaults)
{
    // Version 2: two skipped ints after the angle flag; nothing after the wedges.
    ByteWriter v2;
    // Reads as version 2, angle flag 1, the skipped 77 and 88, donut flag 0 and wedge count 1.
    v2.I32(2).I32(1).I32(77).I32(88).I32(0).I32(1);
    // A version 1 wedge ends after its first condition, so the second operator and filter must
    // come out empty. Its colour is the text "255", which loads as the number 255.
    v2.I32(1).Str("Wells with perfs").Str("255").Str("=").Str("ANY"); // wedge version 1
    CPieFactory factory;
    // Values set before loading show how fields absent from the record are treated: both sizes
    // keep 123 and 50, while the filter is emptied and the transparency goes back to 0.
    factory.SetMapSize(123.0);
    factory.SetMinSize(50.0);
    factory.SetFilter("x");
    factory.SetTransparency(30);
    LoadFromBytes(v2.Get(), [&](CArchive& ar) { factory.Serialize(ar); });
    EXPECT_TRUE(factory.GetConstantAngle());
    EXPECT_FALSE(factory.GetDonuts());
    EXPECT_EQ(factory.GetMapSize(), 123.0);
    EXPECT_EQ(factory.GetMinSize(), 50.0);
    EXPECT_EQ(static_cast<int>(factory.GetMapUnits()), 71);
    EXPECT_TRUE(factory.GetFilter().IsEmpty());
    EXPECT_TRUE(factory.GetAutoFieldSerializedName().IsEmpty());
    EXPECT_EQ(factory.GetTransparency(), 0);
    ASSERT_EQ(factory.GetNumWedges(), 1);
    const CWedgeInfo* wedge = factory.GetWedgeInfoList()->GetHead();
    EXPECT_EQ(wedge->GetColor(), 255u);
    EXPECT_EQ(wedge->GetFilter(), "<ANY>");
    EXPECT_TRUE(wedge->GetOperator2().IsEmpty());
    EXPECT_TRUE(wedge->GetFilter2().IsEmpty());

    // A stored count of 0 or below adds no wedge.
    ByteWriter none;
    // The count is -3, so the sizes follow it directly. The units are stored as 0xFFFF, which read
    // as a signed 16-bit value is -1.
    none.I32(8).I32(1).I32(1).I32(-3).F64(1).F64(2).U16(0xFFFF).Str("").Str("").I32(0);
    CPieFactory empty;
    LoadFromBytes(none.Get(), [&](CArchive& ar) { empty.Serialize(ar); });
    EXPECT_EQ(empty.GetNumWedges(), 0);
    EXPECT_EQ(static_cast<int>(empty.GetMapUnits()), -1); // sign-extended
}

TEST(CWedgeInfo, ArchiveVersionsUpgradeTheirSpecialValues)
{
    struct Case
    {
        int version;
        const char* filter;
        const char* filter2;
        const char* expected;
        const char* expected2;
    };
    // Records before version 4 hold the special values bare, and loading puts them in angle
    // brackets: "ANY" becomes "<ANY>". In a version 4 record the same bare text is taken as an
    // ordinary value and stays unchanged, so the upgrade must depend on the version.
    for (const Case& c : {Case{3, "Not Present", "ANY", "<Not Present>", "<ANY>"},
                          Case{4, "Not Present", "ANY", "Not Present", "ANY"},
                          Case{2, "ANY", "Not Present", "<ANY>", "<Not Present>"}}) {
        ByteWriter w;
        w.I32(c.version).Str("Wells with cores");
        // Both branches describe the same colour, as 1193046 is 0x123456 in decimal, so one check
        // serves all three versions.
        if (c.version >= 3)
            w.U32(0x123456);
        else
            w.Str("1193046");
        w.Str("=").Str(c.filter).Str(">").Str(c.filter2);
        CWedgeInfo wedge;
        LoadFromBytes(w.Get(), [&](CArchive& ar) { wedge.Serialize(ar); });
        EXPECT_EQ(wedge.GetColor(), 0x123456u) << c.version;
        EXPECT_EQ(wedge.GetFilter(), c.expected) << c.version;
        EXPECT_EQ(wedge.GetFilter2(), c.expected2) << c.version;
        EXPECT_EQ(wedge.GetOperator2(), ">") << c.version;
    }
    // A short record raises the archive's exception; nothing catches it here.
    ByteWriter shortRecord;
    // The record stops after the label, so reading the colour runs past the end. The exception is
    // thrown as a pointer, in the MFC manner, and the expected type has to be a pointer too.
    shortRecord.I32(4).Str("Wells with cores");
    CWedgeInfo wedge;
    EXPECT_THROW(LoadFromBytes(shortRecord.Get(), [&](CArchive& ar) { wedge.Serialize(ar); }), CArchiveException*);
}

TEST(CPieFactory, OnlyWedgesAndFilterRequireANewQuery)
{
    CPieFactory a, b;
    // Each factory gets its own wedge objects, so the comparison has to go by their contents and
    // not by their addresses.
    for (CPieFactory* f : {&a, &b}) {
        f->AddWedge(Wedge("Wells with tops", 1, ">", "10"));
        f->SetFilter("Filters/a.flt");
    }
    b.SetMapSize(1.0);
    b.SetConstantAngle(false);
    b.SetTransparency(20);
    b.SetDonuts(false);
    b.SetAutoFieldSerializedName("Status");
    EXPECT_FALSE(a.ChangesRequireRequery(b));
    // The names differ only in the case of one letter, which is enough: the filter comparison is
    // case-sensitive.
    b.SetFilter("Filters/A.flt");
    EXPECT_TRUE(a.ChangesRequireRequery(b));
    // Puts the filter back, so that the added wedge is the one remaining reason for a new query.
    b.SetFilter("Filters/a.flt");
    b.AddWedge(Wedge("Operator", 2));
    EXPECT_TRUE(a.ChangesRequireRequery(b));

    // Same wedges in another order are another list.
    CWedgeInfoList x, y;
    x.AddTail(Wedge("A", 1));
    x.AddTail(Wedge("B", 2));
    y.AddTail(Wedge("B", 2));
    y.AddTail(Wedge("A", 1));
    EXPECT_FALSE(x == y);
}

TEST(CPieFactory, CopiesOwnTheirWedges)
{
    CPieFactory source;
    source.AddWedge(Wedge("Wells with cores", 5, "=", "Cardium"));
    source.SetFilter("f");
    CPieFactory copy(source);
    ASSERT_EQ(copy.GetNumWedges(), 1);
    // The list gives out const wedges, hence the cast. Changing the copy's wedge must leave
    // "Cardium" in the source, which holds only if the copy constructor duplicated the wedge and
    // did not share its pointer.
    const_cast<CWedgeInfo*>(copy.GetWedgeInfoList()->GetHead())->SetFilter("Viking");
    EXPECT_EQ(source.GetWedgeInfoList()->GetHead()->GetFilter(), "Cardium");
    const CPieFactory& self = copy;
    // An assignment that emptied its own list before copying would lose the wedge here.
    copy = self; // assignment to itself keeps the wedges
    EXPECT_EQ(copy.GetNumWedges(), 1);
    // Two wedges are already present, so a count of 1 afterwards shows that assignment replaces
    // the list; appending would give 3.
    CPieFactory assigned;
    assigned.AddWedge(Wedge("X", 1));
    assigned.AddWedge(Wedge("Y", 1));
    assigned = source;
    EXPECT_EQ(assigned.GetNumWedges(), 1);
    EXPECT_EQ(assigned.GetFilter(), "f");
}

TEST(CPieFactory, CopyAndAssignmentStoreTheSameRecord)
{
    CPieFactory source;
    // The flags, sizes and transparency are all moved off their defaults, so a member forgotten by
    // the copy constructor or the assignment would show up as a default value in the stored bytes.
    source.ShowPies(false);
    source.SetShowLegend(false);
    source.SetConstantAngle(false);
    source.SetDonuts(false);
    source.SetMapSize(350.5);
    source.SetMinSize(80.0);
    source.SetTransparency(40);
    source.SetFilter("Filters/north.flt");
    source.SetAutoFieldSerializedName("Status");
    source.AddWedge(Wedge("Wells with tops", RGB(255, 0, 0), ">", "1000", "<", "2000"));
    source.AddWedge(Wedge("Operator", RGB(0, 0, 255), "=", "Acme"));
    CPieFactory copied(source);
    CPieFactory assigned;
    assigned.AddWedge(Wedge("X", 1));
    assigned = source;
    const Bytes expected = StoreToBytes([&](CArchive& ar) { source.Serialize(ar); });
    for (CPieFactory* factory : {&copied, &assigned}) {
        // Comparing the stored bytes covers the archived members at once. The two show flags are
        // not in the record and need their own checks below.
        EXPECT_EQ(StoreToBytes([&](CArchive& ar) { factory->Serialize(ar); }), expected);
        EXPECT_EQ(factory->ArePiesShowing(), source.ArePiesShowing());
        EXPECT_EQ(factory->GetShowLegend(), source.GetShowLegend());
        EXPECT_FALSE(factory->ChangesRequireRequery(source));
    }
}

TEST(CPieFactory, SmallHelpers)
{
    CStringList list;
    // The result counts the pieces closed by a delimiter: "a\nb\nc\n" gives 3, but without the
    // last delimiter the trailing "c" is not counted and the result is 2. Two bare delimiters
    // count as two empty pieces.
    EXPECT_EQ(CPieFactory::SplitDelimList("a\nb\nc\n", '\n', list), 3);
    EXPECT_EQ(CPieFactory::SplitDelimList("a\nb\nc", '\n', list), 2);
    EXPECT_EQ(CPieFactory::SplitDelimList("\n\n", '\n', list), 2);
    EXPECT_TRUE(list.GetHead().IsEmpty());

    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; a plain "add 0.5 and round
    // down" would turn -2.5 into -2.
    EXPECT_EQ(CPieFactory::RoundToInt(2.5), 3);
    EXPECT_EQ(CPieFactory::RoundToInt(-2.5), -3);
    EXPECT_EQ(CPieFactory::RoundToInt(-2.4), -2);
    EXPECT_EQ(CPieFactory::RoundToInt(0.0), 0);

    CPieFactory factory;
    const CRect pie(0, 0, 100, 100);
    struct Case
    {
        POINT p;
        float angle;
    };
    // Angles are in degrees clockwise from 12 o'clock, with y growing downward. They are not
    // brought into 0..360: the point straight left of the centre gives -90, while the lower left
    // corner gives 225.
    for (const Case& c : {Case{{50, 0}, 0.0f}, Case{{100, 50}, 90.0f}, Case{{0, 50}, -90.0f}, Case{{50, 100}, 180.0f},
                          Case{{0, 100}, 225.0f}})
        EXPECT_NEAR(factory.GetPieAngle(pie, &c.p), c.angle, 1e-4) << c.p.x << "," << c.p.y;
    const POINT centre{50, 50};
    // The centre has no direction, so the result is a defined 0 and can be compared exactly.
    EXPECT_EQ(factory.GetPieAngle(pie, &centre), 0.0f);
    EXPECT_EQ(factory.GetMapUnitsAbbrev(), CTLengthUnit(static_cast<mpMapSizeUnits>(71)).getAbbreviation());
}

TEST(CConditionalPieList, PiesSectionsAndTheIndex)
{
    CConditionalPie fresh;
    EXPECT_TRUE(fresh.GetWellID().IsEmpty());
    // DBL_MAX marks a position not yet set, just as a wedge index of -1 marks a section without a
    // wedge; 0 would be a valid value for either.
    EXPECT_EQ(fresh.m_dX, DBL_MAX);
    EXPECT_EQ(fresh.m_pSections->GetCount(), 0);
    EXPECT_EQ(CPieSection().GetWedgeIndex(), -1);

    CConditionalPieList list;
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    struct NotAPie : CIndexableShape
    {
        int GetPointCountIndex() const override { return 0; }
        CIndexablePoint* GetPointIndex(int) override { return nullptr; }
    } other;
    // The list takes pies only and answers null for any other shape. The refused shape lives on
    // the stack, so it must not end up in a list that might delete it.
    EXPECT_EQ(list.AddTailIndex(&other), nullptr);
    for (int i = 0; i < 50; ++i)
        list.AddTail(new CConditionalPie(CString(std::to_string(i).c_str()), i * 10.0, i * 5.0));
    // The index is built after the last pie is added and before the first search.
    list.GetSpatialIndex()->Index();
    CConditionalPieList near(false);
    // Well 10 lies exactly on (100, 50). Its neighbours are 10 away in x and 5 in y, about 11.2 in
    // all, and so outside the distance of 4.
    EXPECT_EQ(list.GetSpatialIndex()->SearchByDistance(CXYZPt(100, 50), 4.0, near), 1);
    EXPECT_EQ(near.GetHead()->GetWellID(), "10");
    CConditionalPieList inside(false);
    CDShape box;
    for (auto [x, y] : {std::pair{95.0, 40.0}, {215.0, 40.0}, {215.0, 110.0}, {95.0, 110.0}})
        box.AddPoint(x, y);
    // Well i lies at (10i, 5i). The x range 95 to 215 admits 100 to 210, and the matching y
    // values, 50 to 105, all fit between 40 and 110.
    EXPECT_EQ(list.GetSpatialIndex()->SearchShape(box, inside), 12); // wells 10 to 21
    list.RemoveAll();
    EXPECT_EQ(list.GetSpatialIndex()->GetPointCount(), 0);
}

namespace {

// The smallest host that can be created: it has no definition and ignores updates, since the test
// is about the list of editors kept by the base class.
struct Host : CPieFactoryHost
{
    CPieFactory* GetPieFactory() override { return nullptr; }
    void SetPieFactory(const CPieFactory*) override {}
    void UpdatePieFactory(const CPieFactory*) override {}
    void RefreshPies() override {}
    CString GetHostName() override { return "host"; }
};

} // namespace

TEST(CPieFactoryEditor, LinksBothWaysWhicheverGoesFirst)
{
    // Held by pointer so that the test can destroy this host while an editor still refers to it.
    auto first = std::make_unique<Host>();
    Host second;
    CPieFactoryEditor editor;
    first->PieFactoryEditorDeleted(&editor); // never attached: nothing changes
    EXPECT_EQ(first->GetEditors().GetCount(), 0);
    editor.SetPieFactoryHost(first.get());
    EXPECT_EQ(first->GetEditors().GetCount(), 1);
    // Moving to another host has to sign off from the old one first, or the old host would keep a
    // pointer to an editor that no longer belongs to it.
    editor.SetPieFactoryHost(&second);
    EXPECT_EQ(first->GetEditors().GetCount(), 0);
    EXPECT_EQ(second.GetEditors().GetCount(), 1);
    {
        // The inner scope ends the copy's life before the next check, where the count falling from
        // 2 to 1 shows that a destroyed editor signs itself off.
        CPieFactoryEditor copy(editor); // registers itself
        EXPECT_EQ(copy.GetPieFactoryHost(), &second);
        EXPECT_EQ(second.GetEditors().GetCount(), 2);
    }
    EXPECT_EQ(second.GetEditors().GetCount(), 1);

    CPieFactoryEditor orphan;
    orphan.SetPieFactoryHost(first.get());
    // The link has to be cleared here because the orphan is destroyed later, and signing off then
    // would reach a host that no longer exists.
    first.reset(); // the host goes first: the editor forgets it
    EXPECT_EQ(orphan.GetPieFactoryHost(), nullptr);
}

} // namespace pie_definition_test
