// Drainage ellipse definitions: defaults, lists and the archive records.
#include "renderers/DrainageEllipse.h"
#include "renderers/DrainageEllipseFactory.h"

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/Exception.h"
#include "support/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

namespace definitions_test {

namespace {

using V = CDrainageEllipseVariant;
using D = CDrainageEllipseLayerDefinition;

// Writes the float's raw 32-bit pattern, so a record can be compared bit for bit with no rounding
// or text conversion in between. It returns the writer, as the other calls do, though the callers
// here use it as a statement of its own.
ByteWriter& F32(ByteWriter& w, float v)
{
    return w.U32(std::bit_cast<std::uint32_t>(v));
}

// WriteLayer spells out this same layer by hand, so a changed value, type, colour or limit here
// needs the same change there, or the byte comparison fails. Of the defaults in the limits, the
// porosity one alone is set and switched on.
D MakeLayer()
{
    D layer;
    layer.SetVariant(D::kZone, "<All Zones>", V::vtDatabase);
    layer.SetVariant(D::kValue, "Cum Oil", V::vtDatabase);
    layer.SetVariant(D::kUnits, "Barrels", V::vtUserDefined);
    layer.SetVariant(D::kParameterZone, "Mannville", V::vtStrataledgerZone);
    layer.SetVariant(D::kNetThickness, "10", V::vtUserDefined);
    layer.SetVariant(D::kPorosity, "Porosity", V::vtStrataledgerAttribute);
    layer.SetVariant(D::kWaterSaturation, "0.4", V::vtUserDefined);
    layer.SetVariant(D::kBoBg, "1", V::vtUserDefined);
    layer.SetVariant(D::kRatio, "2", V::vtUserDefined);
    layer.SetVariant(D::kOrientation, "45", V::vtUserDefined);
    layer.SetColor(RGB(0, 255, 0));
    CDrainageEllipseLimits limits;
    limits.SetEnabled(true);
    limits.SetMaximum(500.0);
    limits.SetDefault(CDrainageEllipseLimits::kPorosity, 0.25, true);
    layer.SetLimits(limits);
    return layer;
}

// The layer of MakeLayer with storeWells and its wells, as the archive holds it.
void WriteLayer(ByteWriter& w, bool storeWells, int wells)
{
    w.I32(1);
    // The two arrays run in parallel, one entry for each variant in stored order. The type codes
    // follow from MakeLayer: 0 is user defined, 1 database, 2 a Strataledger zone and 3 a
    // Strataledger attribute, so "Mannville" goes with 2 and "Porosity" with 3.
    const char* values[10] = {"<All Zones>", "Cum Oil", "Barrels", "Mannville", "10", "Porosity", "0.4", "1", "2", "45"};
    const int types[10] = {1, 1, 0, 2, 0, 3, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        w.Str(values[i]).U8(static_cast<std::uint8_t>(types[i]));
    w.U32(RGB(0, 255, 0));
    w.I32(1).F64(0.0).F64(500.0).I32(1);
    // MakeLayer sets just the 0.25 at index 1, which is also the one entry flagged as in use
    // below. The other five numbers are what a newly constructed limits object holds, so a change
    // to those constructed values breaks this record too.
    const double defaults[6] = {0.0, 0.25, 0.4, 1.0, 1.0, 0.0};
    for (int i = 0; i < 6; ++i)
        w.F64(defaults[i]).I32(i == 1 ? 1 : 0);
    w.I32(storeWells ? 1 : 0);
    // Without the flag the record ends here: there is not even a zero count, and the wells
    // argument is ignored. A reader has to test the flag before it asks for a count.
    if (storeWells) {
        w.U32(static_cast<std::uint32_t>(wells));
        for (int i = 0; i < wells; ++i) {
            // The leading 2 marks the well record that ends with depth and index; a version 1
            // record stops after the area. Orientation comes before ratio, 45 and then 2, and both
            // are floats while the other measures are doubles.
            w.I32(2).F64(100.0 + i).F64(200.0).Str("W0" + std::to_string(i)).I32(1);
            F32(w, 45.0f);
            F32(w, 2.0f);
            w.F64(43560.0).F64(1500.0).I32(i);
        }
    }
}

} // namespace

// Storing is checked against bytes written by hand, and loading starts from those same bytes, so a
// matching mistake in both directions of Serialize cannot cancel itself out.
TEST(DrainageEllipseFactory, StoresTheVersion4RecordByteForByte)
{
    CDrainageEllipseFactory factory;
    CStringArray ids;
    ids.Add("W00");
    ids.Add("W01");
    factory.SetListOfWells(ids);
    factory.SetLayerPath("Layers\\Ellipses");
    // A layer takes over this default when it is added, so it has to be set before
    // AddEllipseLayer. Clearing it again further down leaves the layer's own flag set, which is
    // why the expected record has 1 inside the layer and 0 after it.
    factory.SetStoreWellsDefault(true);
    factory.AddEllipseLayer(MakeLayer());
    auto& layer = factory.GetEllipseLayerRef(0);
    for (int i = 0; i < 2; ++i) {
        auto* well = new CDrainageEllipseWell(CString(("W0" + std::to_string(i)).c_str()));
        well->SetLocation(100.0 + i, 200.0, 1500.0);
        well->SetWellID(well->GetWellID(), i);
        well->SetArea(43560.0);
        well->SetOrientation(45.0f);
        well->SetRatio(2.0f);
        // The list holds owning pointers, so the raw pointer belongs to the layer from here on and
        // must not be deleted by the test.
        layer.GetWells().emplace_back(well);
    }
    factory.SetStoreWellsDefault(false);
    factory.SetDrawSmallerOnTop(true);
    factory.SetTransparency(40);
    factory.GetPostLocationPtr()->SetMode(1);
    factory.GetPostLocationPtr()->SetTexts("Cardium", "<any>");

    ByteWriter w;
    // Version and show-legend word come first, then the map size. The test never sets 700.0, 100.0
    // or 71, so they pin the values of a newly constructed factory.
    w.I32(4).I32(1).F64(700.0).F64(100.0).I32(71);
    // The well list is preceded by a 16-bit count, unlike the layers and the stored wells, whose
    // counts take 32 bits.
    w.U16(2).Str("W00").Str("W01");
    w.Str("DrainageEllipseWells").Str("Layers\\Ellipses").U32(1);
    WriteLayer(w, true, 2);
    // These are the store-wells default, smaller-on-top and the transparency, in that order; the
    // posting location with its mode and two texts closes the record.
    w.I32(0).I32(1).I32(40);
    w.I32(1).Str("Cardium").Str("<any>");

    const Bytes stored = StoreToBytes([&](CArchive& ar) { factory.Serialize(ar); });
    EXPECT_EQ(stored, w.Get());

    // And it reads back into a factory that stores the same bytes.
    CDrainageEllipseFactory loaded;
    LoadFromBytes(w.Get(), [&](CArchive& ar) { loaded.Serialize(ar); });
    ASSERT_EQ(loaded.GetEllipseLayerCount(), 1);
    ASSERT_EQ(loaded.GetEllipseLayer(0).GetWells().size(), 2u);
    EXPECT_EQ(loaded.GetEllipseLayer(0).GetWells()[1]->GetIndex(), 1);
    EXPECT_DOUBLE_EQ(loaded.GetEllipseLayer(0).GetWells()[1]->GetZ(), 1500.0);
    EXPECT_EQ(StoreToBytes([&](CArchive& ar) { loaded.Serialize(ar); }), w.Get());
}

TEST(DrainageEllipseFactory, CopyAndAssignmentStoreTheSameRecordWithTheirOwnWells)
{
    CDrainageEllipseFactory source;
    source.SetLayerPath("Layers\\Ellipses");
    source.SetStoreWellsDefault(true);
    source.AddEllipseLayer(MakeLayer());
    auto well = std::make_unique<CDrainageEllipseWell>("W00");
    well->SetArea(43560.0);
    source.GetEllipseLayerRef(0).GetWells().push_back(std::move(well));
    source.SetDrawSmallerOnTop(true);
    source.SetTransparency(40);
    CDrainageEllipseFactory copied(source);
    CDrainageEllipseFactory assigned;
    // The target starts with two layers so that assignment has to replace them. Were the source's
    // layer appended instead, the count checked below would be 3, not 1.
    assigned.AddEllipseLayer(MakeLayer());
    assigned.AddEllipseLayer(MakeLayer());
    assigned = source;
    // The expected bytes are taken before the source's well is changed; taken afterwards they
    // would hold an area of 1.0 and no longer describe what was copied.
    const Bytes expected = StoreToBytes([&](CArchive& ar) { source.Serialize(ar); });
    source.GetEllipseLayerRef(0).GetWells()[0]->SetArea(1.0); // the copies keep their own wells
    for (CDrainageEllipseFactory* factory : {&copied, &assigned}) {
        EXPECT_EQ(StoreToBytes([&](CArchive& ar) { factory->Serialize(ar); }), expected);
        ASSERT_EQ(factory->GetEllipseLayerCount(), 1);
        EXPECT_DOUBLE_EQ(factory->GetEllipseLayer(0).GetWells()[0]->GetArea(), 43560.0);
    }
}

TEST(DrainageEllipseFactory, LoadsEarlierVersionsWithTheirDefaults)
{
    struct Case
    {
        int version;
        int showLegendWord;
        int smallerOnTopWord;
        bool showLegend;
        bool smallerOnTop;
        long transparency;
        int mode;
    };
    const Case cases[] = {
        {1, 1, 1, true, false, 0, 0},  // no later fields: constructed values
        {2, 2, 2, false, false, 0, 0}, // a word of 2 is not true
        {2, 0, 1, false, true, 0, 0},
        {3, 1, 1, true, true, 60, 0},  // no posting location
        {4, 1, 0, true, false, 60, 2},
    };
    // Each record is written field by field as its version had it, then loaded into a factory
    // whose settings have been altered beforehand. Flags count as true for a stored 1 alone.
    for (const Case& c : cases) {
        ByteWriter w;
        w.I32(c.version).I32(c.showLegendWord).F64(350.0).F64(50.0).I32(3);
        w.U16(1).Str("A");
        w.Str("Name").Str("Path").U32(1);
        WriteLayer(w, false, 0);
        w.I32(2); // store-wells default: 2 is not true either
        // Later versions append fields and leave the earlier ones in place: smaller-on-top from 2,
        // transparency from 3, the posting location from 4. A version 3 record therefore ends
        // right after the 60.
        if (c.version >= 2)
            w.I32(c.smallerOnTopWord);
        if (c.version >= 3)
            w.I32(60);
        if (c.version >= 4)
            w.I32(2).Str("a").Str("b");
        CDrainageEllipseFactory factory;
        // Transparency 10 and mode 5 are deliberately unlike the expected zeros. A version 1
        // record carries neither field, so loading has to put both back to 0 rather than leave
        // what was there.
        factory.SetTransparency(10);
        factory.GetPostLocationPtr()->SetMode(5);
        LoadFromBytes(w.Get(), [&](CArchive& ar) { factory.Serialize(ar); });
        SCOPED_TRACE(c.version);
        EXPECT_EQ(factory.GetShowLegend(), c.showLegend);
        EXPECT_EQ(factory.GetDrawSmallerOnTop(), c.smallerOnTop);
        EXPECT_EQ(factory.GetTransparency(), c.transparency);
        EXPECT_EQ(factory.GetPostLocationPtr()->GetMode(), c.mode);
        EXPECT_FALSE(factory.GetStoreWellsDefault());
        EXPECT_DOUBLE_EQ(factory.GetMapSize(), 350.0);
        EXPECT_EQ(factory.GetWellsCount(), 1);
        EXPECT_EQ(factory.GetLayerName(), "Name");
        ASSERT_EQ(factory.GetEllipseLayerCount(), 1);
        EXPECT_TRUE(factory.GetEllipseLayer(0).GetWells().empty());
        EXPECT_EQ(factory.GetEllipseLayer(0).GetVariant(D::kPorosity).GetVarientType(), V::vtStrataledgerAttribute);
        EXPECT_TRUE(factory.GetEllipseLayer(0).GetLimits().GetUseDefault(CDrainageEllipseLimits::kPorosity));
    }
}

TEST(DrainageEllipseWell, Version1RecordLoadsWithoutDepthAndIndex)
{
    ByteWriter w;
    // The word after the id is the validity flag, so this 0 is what makes IsValid false below.
    w.I32(1).F64(1.5).F64(2.5).Str("W9").I32(0);
    F32(w, 10.0f);
    F32(w, 3.0f);
    w.F64(99.0);
    CDrainageEllipseWell well;
    // Depth 7 and index 4 are set first because the old record has neither; the zeros expected
    // afterwards show that loading resets them.
    well.SetLocation(7, 7, 7);
    well.SetWellID("x", 4);
    LoadFromBytes(w.Get(), [&](CArchive& ar) { well.Serialize(ar); });
    EXPECT_EQ(well.GetWellID(), "W9");
    EXPECT_FALSE(well.IsValid());
    EXPECT_DOUBLE_EQ(well.GetZ(), 0.0);
    EXPECT_EQ(well.GetIndex(), 0);
    EXPECT_FLOAT_EQ(well.GetRatio(), 3.0f);
    EXPECT_DOUBLE_EQ(well.GetArea(), 99.0);
}

TEST(DrainageEllipseVariant, IsNumeric)
{
    const std::pair<const char*, bool> cases[] = {
        {"", true},     {"12", true},  {"1.5", true},  {"-3", true}, {"1-2", true},
        {"1.2.3", false}, {"--1", false}, {"1e5", false}, {"abc", false}, {" 1", false},
    };
    // The test accepts text that is no number to a parser: empty text and "1-2" pass. A second
    // dot, a second minus, an exponent or a leading blank fails.
    for (const auto& [text, numeric] : cases)
        EXPECT_EQ(V(text, V::vtUserDefined).IsNumeric(), numeric) << text;
}

TEST(DrainageEllipseFactory, SettingsWellListAndLayers)
{
    CDrainageEllipseFactory factory;
    EXPECT_TRUE(factory.GetShowLegend());
    EXPECT_EQ(factory.GetLayerName(), "DrainageEllipseWells");
    // A value outside 0 to 100 becomes 0 and is not clamped to the nearer end, so 101 gives 0 and
    // not 100. The upper end itself is accepted.
    for (long t : {101L, -1L}) {
        factory.SetTransparency(t);
        EXPECT_EQ(factory.GetTransparency(), 0);
    }
    factory.SetTransparency(100);
    EXPECT_EQ(factory.GetTransparency(), 100);

    CStringArray ids;
    ids.Add("A");
    ids.Add("B");
    ids.Add("A");
    // Setting the list keeps duplicates: A, B, A. Appending skips the empty id and the B already
    // there but adds b, since case counts, giving A, B, A, b. RemoveWell takes out just the first
    // A, which leaves B, A, b.
    factory.SetListOfWells(ids);
    CStringArray more;
    more.Add("");
    more.Add("B");
    more.Add("b");
    factory.AppendListOfWells(more);
    factory.RemoveWell("A");
    CStringArray now;
    factory.GetListOfWells(now);
    ASSERT_EQ(now.GetSize(), 3);
    EXPECT_EQ(now[0], "B");
    EXPECT_EQ(now[1], "A");
    EXPECT_EQ(now[2], "b");

    // The actual layer name is the part after the last backslash, or the whole path when it has
    // none.
    factory.SetLayerPath("Layers\\Area\\Ellipses");
    EXPECT_EQ(factory.GetActualLayerName(), "Ellipses");
    factory.SetLayerPath("Ellipses");
    EXPECT_EQ(factory.GetActualLayerName(), "Ellipses");

    // The exception is thrown as a pointer, in the MFC manner, so the expected type has to be the
    // pointer type. With no layers yet, even index 0 is out of range.
    EXPECT_THROW(factory.GetEllipseLayer(0), CInvalidArgException*);
    factory.SetStoreWellsDefault(true);
    EXPECT_EQ(factory.AddEllipseLayer(MakeLayer()), 0);
    EXPECT_TRUE(factory.GetEllipseLayer(0).GetStoreWells());
    EXPECT_THROW(factory.GetEllipseLayerRef(1), CInvalidArgException*);

    // A copy is deep: the copy's wells are its own.
    factory.GetEllipseLayerRef(0).GetWells().emplace_back(new CDrainageEllipseWell("A"));
    CDrainageEllipseFactory copy(factory);
    factory.DeleteWellObjects();
    EXPECT_EQ(copy.GetRenderedEllipseCount(), 1);
    EXPECT_EQ(factory.GetRenderedEllipseCount(), 0);
}

} // namespace definitions_test
