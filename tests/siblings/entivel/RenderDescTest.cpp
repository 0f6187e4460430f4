// Render descriptions of every kind: copies, comparison and records written and read back
// inside an entity description; the description's render operations.
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/RenderDescs.h"
#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace {

// Only the face and the height differ between calls. The other attributes are fixed, so two calls
// with the same arguments compare equal, which the comparison with a freshly built set relies on.
CTextAttributes Font(const char* face, double height)
{
    CTextAttributes text;
    text.SetFaceName(face);
    text.SetHeight(height);
    text.SetUnits(1);
    text.SetAngle(30);
    text.SetAlignment(0x00060002);
    text.SetStyle(CTextAttributes::Bold | CTextAttributes::Underline);
    text.SetTextColor(0x0000FF);
    text.SetBackgroundColor(0x00FFFF);
    text.SetBorderColor(ENTIVEL_NO_COLOR);
    text.SetCharSet(0);
    text.SetPlacement(3);
    return text;
}

// Builds a marker with an outline and a fill. Both are locals that end with this function, so the
// marker has to keep copies of what the setters are pointed at.
CMarkerDesc Marker(int style, COLORREF color)
{
    CMarkerDesc marker(style);
    marker.SetSize(7.5);
    marker.SetSizeUnits(2);
    const CLineDesc outline(mpLineDash, color, 2);
    const CFillDesc fill(50, 0x808080);
    marker.SetLineDesc(&outline);
    marker.SetFillDesc(&fill);
    return marker;
}

// Fills the line, the fill and four point slots, each slot with another kind of symbol (marker,
// metafile, font character, picture), so that a stored record has to tell which class sits in
// which slot.
CEntitySymDesc FullSymbol()
{
    CEntitySymDesc symbol;
    CLineDesc line(mpLineDashDot, 0x102030, 3);
    line.SetJoin(4096);
    line.SetCap(256);
    line.SetSpline(1);
    CFillDesc body(mpFillSolid, 0x405060);
    // The nested fill is attached before the line is handed to the symbol, since the symbol keeps
    // a copy and would not see a later change.
    line.SetLineFill(&body);
    symbol.SetLineDesc(&line);
    CFillDesc fill(103, 0x00FF00);
    fill.SetFrameOnly(TRUE);
    fill.SetFrameWeight(2);
    fill.SetTransparency(40);
    fill.SetName("sand");
    symbol.SetFillDesc(&fill);
    const CMarkerDesc marker = Marker(4, 0xFF0000);
    symbol.SetAllPtsSymDesc(&marker);
    CWMFSymDesc wmf;
    wmf.SetFileName("oil.emf");
    wmf.SetDoReplaceColor(TRUE);
    wmf.SetReplacementColor(0x0000FF);
    wmf.SetReplacementWidth(3);
    symbol.SetFirstPtSymDesc(&wmf);
    CTTFSymDesc ttf;
    ttf.SetFaceName("Wingdings");
    ttf.SetCharIndex(108);
    ttf.SetBold(TRUE);
    ttf.SetColor(0x00AA00);
    symbol.SetCenterPtSymDesc(&ttf);
    CPicSymDesc pic;
    pic.SetFileName("flag.bmp");
    pic.SetPlacement(2);
    symbol.SetLastPtSymDesc(&pic);
    symbol.SetDefaultColor(0x112233);
    symbol.SetSize(4.25);
    symbol.SetSizeUnits(2);
    return symbol;
}

// The first entry carries a special constant in place of a break value; the other two break at 100
// and 200. The entry at 100 has no label, so both constructor forms are used.
CSpectrumAttributes Spectrum()
{
    CSpectrumAttributes spectrum;
    spectrum.SetField("Depth");
    spectrum.SetOption1(2);
    spectrum.SetOption2(5);
    spectrum.SetFlag(TRUE);
    spectrum.AddDatum(CSpectrumDatum(ENTIVEL_SPECTRUM_BELOW, 0x000000, "below"));
    spectrum.AddDatum(CSpectrumDatum(100.0, 0x0000FF));
    spectrum.AddDatum(CSpectrumDatum(200.0, 0xFF0000, "deep"));
    return spectrum;
}

// One filled-in description of every kind the library brings.
std::vector<std::unique_ptr<CSymbolDesc>> EveryKind()
{
    // Each element has its own render type. A second one of the same type would replace the first
    // in an entity description, and the count check in the round-trip test would fail. A kind
    // added here is covered by that test without further code.
    std::vector<std::unique_ptr<CSymbolDesc>> kinds;

    // The spectrum is assigned through the pointer from GetSpectrumAttributes with no null check,
    // so a new description must already have a spectrum object to write into.
    auto def = std::make_unique<CRenderDefault>("Wells");
    def->SetDefaultSymbol(FullSymbol());
    def->SetSpectrumFlag(TRUE);
    def->SetUsesSpectrum(TRUE);
    *def->GetSpectrumAttributes() = Spectrum();
    kinds.push_back(std::move(def));

    auto spectrum = std::make_unique<CRenderSpectrum>();
    *spectrum->GetSpectrumAttributes() = Spectrum();
    kinds.push_back(std::move(spectrum));

    auto contour = std::make_unique<CRenderContour>();
    contour->SetZColumnName("Elevation");
    contour->SetSpline(1);
    contour->SetIndexMinZ(-50);
    contour->SetIndexDeltaZ(25);
    contour->SetIndexWeight(3);
    contour->SetIndexColor(0x0000AA);
    // Index and regular labels get different fonts, so a reader that swapped the two would not
    // compare equal.
    const CTextAttributes indexFont = Font("Arial", 12);
    contour->SetIndexLabelFont(&indexFont);
    contour->SetIndexLabelDigits(2);
    contour->SetIndexLabelDistance(500);
    contour->SetIndexLabelMultiplier(2);
    contour->SetRegularColor(0x00AA00);
    contour->SetLabelRegularContours(true);
    const CTextAttributes regularFont = Font("Courier", 8);
    contour->SetRegularLabelFontInfo(&regularFont);
    contour->SetRegularLabelMinZ(5);
    contour->SetSpacingUnits(mpFeet);
    contour->SetUsesSpectrum(TRUE);
    *contour->GetSpectrumAttributes() = Spectrum();
    kinds.push_back(std::move(contour));

    auto grid = std::make_unique<CRenderGrid>();
    grid->SetSpectrumDisplay(TRUE);
    grid->SetDisplayMode(2);
    const CMarkerDesc gridMarker = Marker(6, 0x00FF00);
    grid->SetMarkerDesc(&gridMarker);
    const CLineDesc fixed(mpLineDot, 0x333333, 1);
    grid->SetFixedLineDesc(&fixed);
    grid->SetFixedSize(3.5, 2);
    grid->SetLabelFlag(TRUE);
    grid->SetLabelOption(1, 4);
    grid->SetOption23(TRUE);
    grid->SetValueLabelFont(Font("Tahoma", 6));
    // Switch 0 is left alone and has to stay off, because the equality test turns it on and
    // expects a difference.
    grid->SetLabelSwitch(1, TRUE);
    grid->SetSwitchLabelFont(1, Font("Verdana", 9));
    grid->SetMarkerFill(0);
    kinds.push_back(std::move(grid));

    // One class serves both fault types, with the type passed to the constructor; the loop adds
    // one of each so that both type numbers are read back.
    for (int type : {mpRenderFault, mpRenderFaultPolygon}) {
        auto fault = std::make_unique<CRenderFault>(type);
        const CLineDesc line(mpLineSolid, 0x0000FF, 2);
        fault->SetLineDesc(&line);
        fault->GetNormal().option = 3;
        fault->GetNormal().spacingUnits = CTLengthUnit(mpFeet);
        fault->GetReverse().divisor = 2.0;
        const CTextAttributes label = Font("Arial", 5);
        fault->SetLabelFont(&label);
        fault->SetReverseLineStyle(2);
        fault->SetReverseFlag(1);
        kinds.push_back(std::move(fault));
    }

    auto image = std::make_unique<CRenderPostedImage>();
    image->SetPostingLocation(2);
    image->SetOffset(12.5);
    image->SetWidth(300);
    image->SetSizeUnits(1);
    kinds.push_back(std::move(image));

    auto pie = std::make_unique<CRenderPie>();
    pie->SetPieStyle(1);
    pie->SetSizingMode(2);
    pie->SetSize(40, 2);
    pie->SetAngles(90, 450);
    pie->SetFurtherFlag(TRUE);
    pie->SetValue(7);
    // This wedge is filled in and the next one has just its name, so both set and default members
    // go through the record.
    CPieWedge oil("OilRate");
    oil.SetLegend("Oil");
    const CFillDesc green(mpFillSolid, 0x00FF00);
    oil.SetFillDesc(&green);
    oil.SetScale({2, 0, 1000, 1, 20, 0.5, 25});
    oil.SetLimits(5, 900);
    oil.SetFurther(1, 2);
    pie->AddWedge(oil);
    pie->AddWedge(CPieWedge("GasRate"));
    kinds.push_back(std::move(pie));

    auto breaks = std::make_unique<CRenderClassBreaks>();
    breaks->SetField("Porosity");
    breaks->SetField("PORO", true);
    breaks->SetFieldType(mpFieldDouble);
    breaks->AddDatum({});
    breaks->AddDatum({0.0, 0.1, 4, Marker(1, 0x0000FF), FALSE});
    breaks->AddDatum({0.1, 0.3, 8, Marker(2, 0xFF0000), TRUE});
    kinds.push_back(std::move(breaks));

    auto posted = std::make_unique<CRenderPostText>();
    // Entry 1 has to stay enabled here, since the equality test disables it to create a
    // difference.
    CPostTextDesc name(1, "Well Name");
    const CTextAttributes nameFont = Font("Arial", 10);
    name.SetTextAttributes(&nameFont);
    posted->Add(name);
    CPostTextDesc depth(4, "Total Depth");
    depth.Enable(FALSE);
    posted->Add(depth);
    kinds.push_back(std::move(posted));

    auto thematic = std::make_unique<CRenderThematic>("Status");
    thematic->SetField("Well Status", false);
    // The flag picks which of the two field names is set; GetField without an argument returns the
    // one set with false.
    thematic->SetField("WELLSTAT", true);
    thematic->SetPaletteName("Terrain");
    thematic->SetSizeUnits(2);
    CFieldSpectrum operators("Operator", "Terrain");
    operators.SetField("OPER", true);
    operators.SetDatumAt(2, CFieldSpectrumDatum("Acme", "Acme", 0x0000FF, 12, 0));
    thematic->SetFieldSpectrum(operators);
    thematic->SetUseFieldSpectrum(TRUE);
    CWMFSymDesc oilSymbol;
    oilSymbol.SetFileName("oil.emf");
    thematic->SetDatumAt(0, CThematicDatum("Apply To All", 125, "", 0, 0, 1, &oilSymbol));
    // Position 3 is filled while 1 and 2 are skipped. The equality test fetches position 3 and
    // swaps its symbol file for gas.emf, so a datum with another file must stay here.
    thematic->SetDatumAt(3, CThematicDatum("OIL", 125, "Oil well", 17, 0, 1, &oilSymbol));
    kinds.push_back(std::move(thematic));

    auto arc = std::make_unique<CRenderArcObjects>();
    arc->SetMapTips(TRUE);
    arc->SetTransparency(35);
    arc->setPrimaryDisplayField("NAME");
    arc->SetRasterTransparency(TRUE, 0xFFFFFF);
    arc->SetBrightness(-10);
    arc->SetContrast(20);
    arc->SetFileCopied(TRUE);
    kinds.push_back(std::move(arc));
    return kinds;
}

// Stores the description to bytes and loads a new one, which the caller owns. The result is null
// if loading yields nothing, so it has to be checked before use.
std::unique_ptr<CEntityDesc> RoundTrip(const CEntityDesc& desc)
{
    // Serialize serves loading as well as storing, so it is not const, and a const description
    // needs the cast to be stored.
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { const_cast<CEntityDesc&>(desc).Serialize(ar); });
    std::unique_ptr<CEntityDesc> read;
    LoadFromBytes(bytes, [&](CArchive& ar) {
        // Bytes left over would mean that reader and writer disagree on the length of a record,
        // which the comparison alone could miss.
        read.reset(CEntityDesc::Load(ar));
        EXPECT_TRUE(ar.IsBufferEmpty()) << "the reader took the whole record";
    });
    return read;
}

} // namespace

TEST(CSymbolDesc, EveryKindReadsBackEqualAndOfItsOwnClass)
{
    CEntityDesc desc(MakeEntityTypeKey(2000, 10), "Wells", "Well points", mpPoint);
    const auto kinds = EveryKind();
    for (const auto& kind : kinds)
        desc.SetRenderDesc(*kind);
    ASSERT_EQ(desc.GetRenderDescCount(), static_cast<int>(kinds.size())) << "one description per render type";

    const std::unique_ptr<CEntityDesc> read = RoundTrip(desc);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, desc);
    for (int i = 0; i < desc.GetRenderDescCount(); ++i) {
        const CSymbolDesc* written = desc.GetRenderDesc(i);
        const CSymbolDesc* back = read->GetRenderDesc(i);
        ASSERT_NE(back, nullptr);
        // Equality through the base class need not show which class was built. The type ids check
        // that Load made the same derived class from the stored type number, such as CRenderPie
        // for a pie.
        EXPECT_EQ(typeid(*back), typeid(*written)) << "render type " << written->GetType();
        EXPECT_EQ(*back, *written) << "render type " << written->GetType();
    }
}

TEST(CSymbolDesc, EqualityNoticesAChangeDeepInsideEveryKind)
{
    // A copy compares equal; changing one nested value of the copy makes it differ, and the
    // original stays as it was (copies are deep).
    using Change = std::function<void(CSymbolDesc&)>;
    // The functions cast without a check, so the type beside each must belong to the class it
    // casts to. The fault polygon is left out; it shares its class with the fault.
    const std::vector<std::pair<int, Change>> changes = {
        {mpRenderDefault, [](CSymbolDesc& d) {
             static_cast<CRenderDefault&>(d).GetDefaultSymbol()->GetLineDesc()->SetColor(1); }},
        {mpRenderSpectrum, [](CSymbolDesc& d) {
             static_cast<CRenderSpectrum&>(d).GetSpectrumAttributes()->AddDatum(CSpectrumDatum(300, 0)); }},
        {mpRenderContour, [](CSymbolDesc& d) {
             auto& c = static_cast<CRenderContour&>(d);
             // The font is copied, changed from character set 0 to 2 and set again, so the
             // difference lies inside a nested object.
             CTextAttributes font = *c.GetIndexLabelFont();
             font.SetCharSet(2);
             c.SetIndexLabelFont(&font); }},
        {mpRenderGrid, [](CSymbolDesc& d) { static_cast<CRenderGrid&>(d).SetLabelSwitch(0, TRUE); }},
        {mpRenderFault, [](CSymbolDesc& d) { static_cast<CRenderFault&>(d).GetReverse().size = 1; }},
        {mpRenderPostedImage, [](CSymbolDesc& d) { static_cast<CRenderPostedImage&>(d).SetWidth(301); }},
        {mpRenderPie, [](CSymbolDesc& d) { static_cast<CRenderPie&>(d).AddWedge(CPieWedge("Water")); }},
        {mpRenderClassBreaks, [](CSymbolDesc& d) { static_cast<CRenderClassBreaks&>(d).SetField("PHI", true); }},
        {mpRenderPostText, [](CSymbolDesc& d) { static_cast<CRenderPostText&>(d).Find(1)->Enable(FALSE); }},
        {mpRenderThematic, [](CSymbolDesc& d) {
             auto& t = static_cast<CRenderThematic&>(d);
             // Only the symbol file inside one datum changes, from oil.emf to gas.emf. A
             // comparison that stopped at the datum's plain members would miss it.
             CThematicDatum datum = *t.GetDatumAt(3);
             CWMFSymDesc other;
             other.SetFileName("gas.emf");
             datum.SetPtSymDesc(&other);
             t.SetDatumAt(3, datum); }},
        {mpRenderArcObjects, [](CSymbolDesc& d) { static_cast<CRenderArcObjects&>(d).SetFileCopied(FALSE); }},
    };
    const auto kinds = EveryKind();
    for (const auto& [type, change] : changes) {
        const CSymbolDesc* original = nullptr;
        for (const auto& k : kinds)
            if (k->GetType() == type)
                original = k.get();
        ASSERT_NE(original, nullptr) << type;
        std::unique_ptr<CSymbolDesc> copy(original->CopyVirtual());
        // Equality is required before the change; otherwise a copy that already differed would
        // make the next check pass on its own.
        ASSERT_EQ(*copy, *original) << type;
        change(*copy);
        EXPECT_NE(*copy, *original) << "render type " << type;
        // A newly built set is the reference, because original belongs to kinds and would itself
        // show any change made through a shared pointer.
        const auto fresh = EveryKind();
        for (const auto& k : fresh)
            if (k->GetType() == type) {
                EXPECT_EQ(*k, *original) << "render type " << type << ": the original changed with its copy";
            }
    }
}

TEST(CSymbolDesc, RecordWithoutTheKindsOwnPartLoadsWithDefaults)
{
    // A thematic description stored by a writer that knew only the named settings.
    CSymbolDesc plain(mpRenderThematic, "Status");
    // An object of the base class with the thematic type writes the named settings but no part of
    // its own kind. Load still creates a CRenderThematic for that type, with no data and the
    // stored name.
    plain.SetSetting("Field", "WellStatus");
    const Bytes bytes = StoreToBytes([&](CArchive& ar) { plain.Serialize(ar); });

    std::unique_ptr<CSymbolDesc> read;
    LoadFromBytes(bytes, [&](CArchive& ar) { read.reset(CSymbolDesc::Load(ar)); });
    auto* thematic = dynamic_cast<CRenderThematic*>(read.get());
    ASSERT_NE(thematic, nullptr);
    EXPECT_EQ(thematic->GetSetting("Field"), CString("WellStatus"));
    EXPECT_EQ(thematic->GetDatumCount(), 0);
    EXPECT_EQ(thematic->GetName(), CString("Status"));
}

TEST(CSymbolDesc, KindPartOfAnUnknownVersionIsRefused)
{
    CRenderPostText posted("PT");
    posted.Add(CPostTextDesc(1, "Name"));
    Bytes bytes = StoreToBytes([&](CArchive& ar) { posted.Serialize(ar); });
    // type (4), name (1 + 2), enabled (4), block length (4), no named settings (2), then the
    // kind part's version byte.
    const size_t versionAt = 4 + 3 + 4 + 4 + 2;
    // The offset is 4 + 3 + 4 + 4 + 2 = 17 and depends on the two-letter name PT. Checking for 1
    // first stops the test if the layout has moved, before a wrong byte is overwritten.
    ASSERT_EQ(bytes.at(versionAt), 1);
    bytes[versionAt] = 9;
    int cause = -1;
    try {
        LoadFromBytes(bytes, [](CArchive& ar) { std::unique_ptr<CSymbolDesc>(CSymbolDesc::Load(ar)); });
    } catch (CArchiveException* e) {
        cause = e->m_cause;
        // MFC exceptions are caught by pointer and must be released with Delete.
        e->Delete();
    }
    EXPECT_EQ(cause, CArchiveException::badSchema);
}

TEST(CEntityDesc, RenderDescriptionOperations)
{
    CEntityDesc desc(MakeEntityTypeKey(2000, 10), "Wells", "Well points", mpPoint);
    EXPECT_EQ(desc.GetDefaultSymbol(), nullptr);
    EXPECT_EQ(desc.GetPostedImageRenderDesc(), nullptr);

    // Added support brings the library's own kind of each type.
    for (int type : {mpRenderDefault, mpRenderThematic, mpRenderPostedImage})
        desc.AddRendererSupport(type);
    desc.AddRendererSupport(mpRenderThematic);  // already there: nothing added
    ASSERT_EQ(desc.GetRenderDescCount(), 3);
    EXPECT_NE(dynamic_cast<CRenderThematic*>(desc.GetRenderDesc(mpRenderThematic)), nullptr);
    ASSERT_NE(desc.GetDefaultSymbol(), nullptr);
    ASSERT_NE(desc.GetPostedImageRenderDesc(), nullptr);

    // Set keeps a copy and replaces the description of the same type in place.
    CRenderThematic thematic("By status");
    thematic.SetField("Well Status", false);
    desc.SetRenderDesc(thematic);
    thematic.SetField("Operator", false);
    EXPECT_EQ(desc.GetRenderDescType(1), mpRenderThematic);
    // A plain number is a position, here 1 because the thematic description was added second,
    // while a render type constant is looked up by type.
    EXPECT_EQ(static_cast<const CRenderThematic*>(desc.GetRenderDesc(1))->GetField(), CString("Well Status"));

    EXPECT_TRUE(desc.EnableRendering(mpRenderDefault, false));
    EXPECT_FALSE(desc.GetRenderDesc(mpRenderDefault)->IsEnabled());
    // Enabling a type that is not present reports false, whereas disabling one that is present
    // keeps its description in the list.
    EXPECT_FALSE(desc.EnableRendering(mpRenderContour, true));
    EXPECT_TRUE(desc.RemoveRenderDesc(mpRenderThematic));
    EXPECT_FALSE(desc.RemoveRenderDesc(mpRenderThematic));
    EXPECT_EQ(desc.GetRenderDesc(mpRenderThematic), nullptr);

    desc.SetMapTipStatus(1);
    EXPECT_TRUE(desc.IsMapTipOn());
}

TEST(CEntityDesc, DefaultSizesFollowTheMapExtents)
{
    CTCoordSys system;
    ASSERT_EQ(system.initFromEPSG(26911), 0);  // UTM, metres
    CTExtents extents;
    ASSERT_EQ(extents.initCoordSystem(system), 0);
    ASSERT_EQ(extents.setExtents(5000.0, 1000.0, 9000.0, 1000.0), 0);  // 4000 high, 8000 wide

    CEntityDesc desc(MakeEntityTypeKey(2500, 104), "Line", "Line annotation", mpLine);
    // A new description has no default symbol, so the support has to be added before there is
    // anything to size.
    desc.AddRendererSupport(mpRenderDefault);
    ASSERT_TRUE(desc.CalculateDefaultSizes("/projects/a", extents));
    ASSERT_NE(desc.GetDefaultSymbol(), nullptr);
    // In numbers, 40 is a hundredth of the height of 4000, and the map size of 200 further down is
    // a twentieth of it.
    EXPECT_DOUBLE_EQ(desc.GetDefaultSymbol()->GetSize(), 40.0);
    EXPECT_EQ(desc.GetDefaultSymbol()->GetSizeUnits(), mpMeters);

    CMapScale scale;
    int symbolUnits = 71, mapUnits = 71;
    double symbolSize = 1.0, mapSize = 0.0, textHeight = 0.0;
    EXPECT_EQ(CEntityDesc::GetDefaultSizeParameters("/projects/a", extents, scale, symbolUnits, symbolSize, mapSize,
                                                    textHeight, mapUnits), 0);
    EXPECT_EQ(mapUnits, mpMeters);
    EXPECT_DOUBLE_EQ(mapSize, 200.0);

    CTExtents unset;
    EXPECT_FALSE(desc.CalculateDefaultSizes("/projects/a", unset));
    // The earlier call left 200 and metres here. New start values show that a call with unset
    // extents returns 1 and leaves these outputs alone.
    mapSize = 700.0;
    mapUnits = 71;
    EXPECT_EQ(CEntityDesc::GetDefaultSizeParameters("/projects/a", unset, scale, symbolUnits, symbolSize, mapSize,
                                                    textHeight, mapUnits), 1);
    EXPECT_EQ(mapSize, 700.0);
    EXPECT_EQ(mapUnits, 71);
}

TEST(CEntityDesc, CataloguePostedImageSettingsReachTheTypedAccessors)
{
    CEntityMgr mgr;
    std::unique_ptr<CEntityDesc> desc(mgr.CopyEntityDesc(MakeEntityTypeKey(2000, 100)));
    ASSERT_TRUE(desc);
    CRenderPostedImage* image = desc->GetPostedImageRenderDesc();
    ASSERT_NE(image, nullptr);
    EXPECT_DOUBLE_EQ(image->GetWidth(), 1.0);

    std::unique_ptr<CEntityDesc> changed(desc->CopyVirtual());
    // Going from a width of 1 to 250 counts as a change that needs new geometry, reported as a
    // non-empty text; a description compared with itself gives an empty one.
    changed->GetPostedImageRenderDesc()->SetWidth(250.0);
    EXPECT_FALSE(desc->ChangesRequireGeometryUpdate(*changed).IsEmpty());
    EXPECT_TRUE(desc->ChangesRequireGeometryUpdate(*desc).IsEmpty());
}

TEST(CEntityMgr, CatalogueTypesDrawWithASymbolOfTheirGeometry)
{
    CEntityMgr mgr;
    struct Case { DWORD key; bool marker, line, fill; };
    const Case cases[] = {
        {MakeEntityTypeKey(10, 1), true, false, false},
        {MakeEntityTypeKey(10, 2), false, true, false},
        {MakeEntityTypeKey(10, 3), false, true, true},
    };
    for (const Case& c : cases) {
        const CEntityDesc* desc = mgr.LookupEntityDesc(c.key);
        ASSERT_NE(desc, nullptr);
        const CEntitySymDesc* symbol = desc->GetDefaultSymbol();
        ASSERT_NE(symbol, nullptr) << desc->GetName().GetString();
        // The cast gives null both for a missing centre symbol and for one of another kind, so a
        // single test covers the two.
        EXPECT_EQ(dynamic_cast<const CMarkerDesc*>(symbol->GetCenterPtSymDesc()) != nullptr, c.marker);
        EXPECT_EQ(symbol->GetLineDesc() != nullptr, c.line);
        EXPECT_EQ(symbol->GetFillDesc() != nullptr, c.fill);
        EXPECT_FALSE(symbol->IsWellSymbolLibrary());
    }
}

TEST(CTextAttributes, RecordLayout)
{
    CTextAttributes text;
    text.SetFaceName("Arial");
    text.SetHeight(2.5);
    text.SetUnits(1);
    text.SetAngle(-15);
    text.SetAlignment(0x00080006);
    text.SetStyle(CTextAttributes::Italic);
    text.SetTextColor(0x0000FF);
    text.SetCharSet(0);
    // The record is written out by hand, field by field, to pin its order and widths. Background
    // and border colours were never set and appear as 0xFFFFFFFF, the placement as 0, and Italic
    // is stored as 2.
    const Bytes expected = ByteWriter()
                               .U8(1)
                               .Str("Arial")
                               .F64(2.5)
                               .I32(1)
                               .I32(-15)
                               .U32(0x00080006)
                               .I32(2)
                               .U32(0x0000FF)
                               .U32(0xFFFFFFFF)
                               .U32(0xFFFFFFFF)
                               .U8(0)
                               .I32(0)
                               .Get();
    EXPECT_EQ(StoreToBytes([&](CArchive& ar) { text.Serialize(ar); }), expected);
    CTextAttributes read;
    // Loading from the hand-written bytes and not from the stored ones checks the reader
    // independently of the writer.
    LoadFromBytes(expected, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read, text);
}
