// The library's typed layer over the map objects, on real shapefile sets: the missing-number
// and date conventions, counting and statistics, shapes, points and group renderers.
#include "sheets/MoDispatchSupport.h"
#include "sheets/MoFieldsEx.h"
#include "sheets/MoGroupRendererEx.h"
#include "sheets/MoInitializer.h"
#include "sheets/MoPointsExt.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "sheets/SDERecordset.h"

#include "platform/com/SafeArray.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Runs the typed record layer against real shapefile sets created in temporary folders. Store
// builds a point set through connection, layer and record set; tests then put raw values in with
// Store1 and read them through GetValue, or write through SetValue and look at what was stored
// with Raw, so each direction of a conversion is checked apart from the other. Writes sit between
// Edit or AddNew and Update. Statistics are checked both through the map objects and by walking
// the records. The remaining tests cover shape and point holders, group renderers, pixel lengths,
// index files and start-up.
constexpr double kMissingDouble = static_cast<double>(FLT_MAX);

// A point set with the fields L (Long), D (Double), DT (Date), T (String), B (Boolean) and
// n empty records at (i, i), held open through a layer and a CMoRecordsetEx.
struct Store
{
    // Declared first, so it is destroyed last: records, layer and connection are released before
    // the folder with their files goes.
    ScopedTempFolder folder;
    CMoDataConnection connection;
    CMoMapLayer layer;
    std::unique_ptr<CMoRecordsetEx> records;

    // Uses EXPECT rather than ASSERT because a fatal assertion returns from its function, which a
    // constructor does not allow; a failed step is recorded and the set-up carries on.
    explicit Store(int n)
    {
        // Registration comes before the first CreateDispatch, which finds its object by program
        // name.
        mo::RegisterMapObjects();
        EXPECT_TRUE(connection.CreateDispatch("MapObjects2.DataConnection"));
        connection.SetDatabase(folder.Path().c_str());
        EXPECT_TRUE(connection.Connect());
        CMoTableDesc table;
        EXPECT_TRUE(table.CreateDispatch("MapObjects2.TableDesc"));
        const char* names[] = {"L", "D", "DT", "T", "B"};
        const long types[] = {3, 5, 7, 8, 11};
        table.SetFieldCount(5);
        for (short i = 0; i < 5; ++i) {
            table.SetFieldName(i, names[i]);
            table.SetFieldType(i, types[i]);
            // Only D, at index 1, gets 16 digits with 4 decimals. Test values such as 999999.9 and
            // -99999.5 depend on those decimals; the other fields have scale 0.
            table.SetFieldPrecision(i, i == 1 ? 16 : 10);
            table.SetFieldScale(i, i == 1 ? 4 : 0);
            table.SetFieldLength(i, 20);
        }
        COleVariant no(false);
        CMoGeoDataset set(connection.AddGeoDataset("Set", 21, table, no, no), TRUE);
        EXPECT_TRUE(set.m_lpDispatch);
        EXPECT_TRUE(layer.CreateDispatch("MapObjects2.MapLayer"));
        layer.SetGeoDataset(set);
        layer.SetTag(folder.Path().c_str());
        records = std::make_unique<CMoRecordsetEx>(layer.GetRecords());
        for (int i = 1; i <= n; ++i) {
            records->AddNew();
            CMoPoint point;
            point.CreateDispatch("MapObjects2.Point");
            // Record i lies at (i, i) and has L = i, so expected results follow from n: with n = 4
            // the sum of L is 10 and the mean 2.5. D, DT, T and B stay unwritten, and the check of
            // a Boolean without a value relies on that.
            point.SetXYZM(i, i, 0, 0);
            records->SetValue("Shape", static_cast<IDispatch*>(point));
            records->SetValue("L", static_cast<long>(i));
            records->Update();
        }
        // Editing ends and the cursor returns to record 1, the position from which tests read
        // without moving first.
        records->StopEditing();
        records->MoveFirst();
    }

    // Writes one raw value into the first record.
    void Store1(const char* field, const COleVariant& value)
    {
        // The value goes through the field object and not through SetValue of the record set,
        // which would turn missing numbers into their stored form. The cursor is set to the first
        // record before the edit because a test may have moved it, and again afterwards so that
        // the next read sees the new value.
        records->MoveFirst();
        records->Edit();
        CMoField f(records->GetField(field), TRUE);
        f.SetValue(value);
        records->Update();
        records->MoveFirst();
    }
    COleVariant Raw(const char* field)
    {
        CMoField f(records->GetField(field), TRUE);
        VARIANT v = f.GetValue();
        COleVariant out;
        // Attach takes over the VARIANT without copying it, so a contained string has one owner
        // and is freed once, by the COleVariant.
        out.Attach(v);
        return out;
    }
};

} // namespace

TEST(MoFieldAccess, MissingNumbersReadAndWriteAsTheTableSays)
{
    Store store(1);
    struct LongCase { COleVariant stored; long expected; };
    // Two different stored numbers, 999999 and -99999, both read as the missing long 2147483647.
    // The neighbour -99998 comes back unchanged, so being close to a marker is not enough.
    const LongCase longs[] = {{COleVariant(999999L, VT_I4), 2147483647L}, {COleVariant(-99999L, VT_I4), 2147483647L},
                              {COleVariant(42L, VT_I4), 42}, {COleVariant(-99998L, VT_I4), -99998}};
    for (const LongCase& c : longs) {
        store.Store1("L", c.stored);
        long value = 0;
        store.records->GetValue("L", value);
        EXPECT_EQ(value, c.expected);
    }
    struct DoubleCase { double stored; double expected; };
    // The two ends behave differently: 999999.9 reads as missing although it has a fraction, while
    // -99999.5 is an ordinary value and only -99999.0 of the two is missing.
    for (const DoubleCase& c : {DoubleCase{-99999.0, kMissingDouble}, DoubleCase{999999.9, kMissingDouble},
                                DoubleCase{2.5, 2.5}, DoubleCase{-99999.5, -99999.5}}) {
        store.Store1("D", COleVariant(c.stored));
        double value = 0;
        store.records->GetValue("D", value);
        EXPECT_EQ(value, c.expected) << c.stored;
    }

    // Writers: the missing values go out as -99999; 999999 stays what it is.
    store.records->Edit();
    store.records->SetValue("L", 2147483647L);
    store.records->SetValue("D", kMissingDouble);
    store.records->Update();
    EXPECT_EQ(store.Raw("L").lVal, -99999);
    EXPECT_EQ(store.Raw("D").dblVal, -99999.0);
    store.records->Edit();
    // Writing and reading are not mirror images here. SetValue stores 999999 untouched, yet the
    // first table above shows that GetValue would return it as the missing long.
    store.records->SetValue("L", 999999L);
    store.records->Update();
    EXPECT_EQ(store.Raw("L").lVal, 999999);

    // Conversions that fail give the reader's default.
    store.Store1("T", COleVariant("letters"));
    // Both variables start at 7 so that a default of 0 written by the reader can be told from a
    // variable it left alone.
    long fromText = 7;
    double doubleFromText = 7;
    store.records->GetValue("T", fromText);
    store.records->GetValue("T", doubleFromText);
    EXPECT_EQ(fromText, 0);
    EXPECT_EQ(doubleFromText, 0.0);
    CString text;
    store.records->GetValue("L", text);
    // L still holds the 999999 written above. Read as text it gives its digits; the missing-number
    // rule applies to the numeric readers.
    EXPECT_EQ(text, "999999");
    // Starts as true, so the false below must have come from the reader.
    bool flag = true;
    store.records->GetValue("B", flag);   // never written: no value
    EXPECT_FALSE(flag);
    store.records->Edit();
    store.records->SetValue("B", true);
    store.records->Update();
    store.records->GetValue("B", flag);
    EXPECT_TRUE(flag);
}

TEST(MoFieldAccess, DatesAreTextsWithAZeroDate)
{
    Store store(1);
    struct Case { const char* field; const char* stored; int year, month, day; };
    // Text that is no date gives the zero date, 1899-12-30, instead of an error. That includes
    // "2024-02-30", which has the right form but no such day, next to "2024-02-29", which exists
    // because 2024 is a leap year.
    const Case cases[] = {
        {"DT", "2024-02-29", 2024, 2, 29}, {"DT", "00000000", 1899, 12, 30}, {"DT", "", 1899, 12, 30},
        {"T", "2024-02-30", 1899, 12, 30}, {"T", "1999-12-31", 1999, 12, 31}, {"T", "00000000", 1899, 12, 30},
        {"T", "garbage", 1899, 12, 30},
    };
    for (const Case& c : cases) {
        store.Store1(c.field, COleVariant(c.stored));
        // No case expects 2001-01-01, so a reader that failed to write its result would be
        // noticed.
        COleDateTime date(2001, 1, 1, 0, 0, 0);
        store.records->GetValue(c.field, date);
        // The zero date has the status valid; callers cannot detect an absent date through
        // GetStatus and have to compare the date itself.
        EXPECT_EQ(date.GetStatus(), COleDateTime::valid) << c.stored;
        EXPECT_EQ(date.GetYear(), c.year) << c.stored;
        EXPECT_EQ(date.GetMonth(), c.month) << c.stored;
        EXPECT_EQ(date.GetDay(), c.day) << c.stored;
    }
    // Writing: the zero date as "00000000", any other as "%Y-%m-%d".
    store.records->Edit();
    store.records->SetValue("T", COleDateTime());
    store.records->Update();
    EXPECT_EQ(BSTRToText(store.Raw("T").bstrVal), "00000000");
    store.records->Edit();
    store.records->SetValue("T", COleDateTime(2023, 7, 4, 0, 0, 0));
    // The same date goes to a String and a Date field, and both hand back the text "2023-07-04" in
    // bstrVal.
    store.records->SetValue("DT", COleDateTime(2023, 7, 4, 0, 0, 0));
    store.records->Update();
    EXPECT_EQ(BSTRToText(store.Raw("T").bstrVal), "2023-07-04");
    EXPECT_EQ(BSTRToText(store.Raw("DT").bstrVal), "2023-07-04");
    EXPECT_EQ(MakeDateText(COleDateTime(2023, 7, 4, 0, 0, 0), "%Y%m%d"), "20230704");
}

TEST(CMoRecordsetEx, CountsAndStatisticsThroughTheMapObjects)
{
    Store store(4);   // L = 1..4
    EXPECT_EQ(store.records->GetCount(), 4);
    CORVStatistics statistics;
    // Four records with L = 1, 2, 3, 4 give the sum 10 and the mean 10 / 4 = 2.5. The assertion is
    // fatal because the figures mean nothing after a failed call.
    ASSERT_TRUE(store.records->CalculateStatistics("L", statistics));
    EXPECT_EQ(statistics.m_count, 4);
    EXPECT_EQ(statistics.m_minimum, 1.0);
    EXPECT_EQ(statistics.m_maximum, 4.0);
    EXPECT_EQ(statistics.m_sum, 10.0);
    EXPECT_EQ(statistics.m_mean, 2.5);

    CMoRecordsetEx none(store.layer.SearchExpression("L > 10"));
    CORVStatistics empty;
    // A leftover mean shows that the failing call still resets the record. With no rows the mean
    // must be 0 and not the NaN of 0 / 0.
    empty.m_mean = 123.0;
    EXPECT_FALSE(none.CalculateStatistics("L", empty));
    EXPECT_EQ(empty.m_count, 0);
    EXPECT_EQ(empty.m_mean, 0.0);
    EXPECT_FALSE(std::isnan(empty.m_mean));
    EXPECT_EQ(none.GetCount(), 0);
}

TEST(CMoRecordsetEx, WalkReadsFieldsByNameInAnySpellingAndOrder)
{
    Store store(3);   // L = 1..3
    // Texts: plain ASCII, non-ASCII (converted in full) and empty.
    const char* texts[] = {"Well 1", "Bohrung \xC3\x96l", ""};
    // Each text goes into its own record, so a reader that kept the value of the previous record
    // would return the wrong text in the walk below.
    store.records->MoveFirst();
    for (const char* text : texts) {
        store.records->Edit();
        store.records->SetValue("T", text);
        store.records->Update();
        store.records->MoveNext();
    }
    // The names are asked in a different order and spelling on each record; every
    // spelling finds the same field and the value of the current record.
    const char* orders[][3] = {{"L", "T", "FeatureId"}, {"t", "featureid", "l"}, {"FEATUREID", "l", "T"}};
    int record = 0;
    for (store.records->MoveFirst(); !store.records->GetEOF(); store.records->MoveNext(), ++record) {
        // Keeps record within the three rows of orders and texts before it is used as an index; a
        // set with too many records stops the test here.
        ASSERT_LT(record, 3);
        for (const char* name : orders[record]) {
            CString text;
            long number = -1;
            // The first letter, in upper case, picks the expected result whatever the spelling:
            // "t" and "T" both lead to the text. Names starting with F reach the default branch,
            // where the feature id must be record + 1, so ids count from 1.
            switch (std::toupper(static_cast<unsigned char>(name[0]))) {
            case 'L':
                store.records->GetValue(name, number);
                EXPECT_EQ(number, record + 1) << name;
                break;
            case 'T':
                store.records->GetValue(name, text);
                EXPECT_EQ(text, texts[record]) << name;
                break;
            default:
                store.records->GetValue(name, number);
                EXPECT_EQ(number, record + 1) << name;
                break;
            }
        }
        // A name the set does not hold still raises the collection's exception.
        long untouched = 7;
        // The exception is thrown as a pointer and has to be released with Delete. Reaching
        // ADD_FAILURE means that the unknown name was accepted.
        try {
            store.records->GetValue("Nope", untouched);
            ADD_FAILURE() << "no exception for an unknown field";
        } catch (CException* e) {
            e->Delete();
        }
        // The failed read leaves the caller's variable at 7 rather than writing a default, unlike
        // a failed conversion.
        EXPECT_EQ(untouched, 7);
    }
    EXPECT_EQ(record, 3);
    // Both spellings hand out the one Field object of the field.
    CMoField lower(store.records->GetField("l"), TRUE);
    CMoField upper(store.records->GetField("L"), TRUE);
    // Comparing the pointers proves identity, not just equal values. Each driver was built with
    // TRUE and releases its own reference.
    EXPECT_EQ(lower.m_lpDispatch, upper.m_lpDispatch);
    // Texts longer than a field holds travel whole through the text properties.
    const std::string tag = std::string(300, 'x') + "\xC3\xA9";
    // The tag is 302 bytes long, 300 letters and one character of two bytes, so cutting at a fixed
    // length or converting byte by byte would show.
    store.layer.SetTag(tag.c_str());
    EXPECT_EQ(store.layer.GetTag().str(), tag);
}

namespace {
// Exposes the walk for the table of its cases.
class WalkedRecordset : public CSDERecordset
{
public:
    using CSDERecordset::CSDERecordset;
    using CMoRecordsetEx::CalculateStatisticsORV;
};
} // namespace

TEST(CSDERecordset, StatisticsByWalkingTheRecords)
{
    Store store(4);   // L = 1..4
    // The deviation is the sample form, divided by count - 1. For L = 2 and 4 the mean is 3, the
    // squared distances add up to 1 + 1 = 2, and the root of 2 / 1 is 1.4142. A single record must
    // give 0, although count - 1 is 0 there.
    struct Case { const char* expression; const char* field; bool result; long count; double mean; double deviation; };
    const Case cases[] = {
        {"L > 10", "L", false, 0, 0.0, 0.0},
        {"L = 1", "L", true, 1, 1.0, 0.0},
        {"L = 2 OR L = 4", "L", true, 2, 3.0, 1.4142135623730951},
        {"L <= 2", "T", true, 2, 0.0, 0.0},   // a text field adds 0.0 values that still count
    };
    for (const Case& c : cases) {
        WalkedRecordset walk(store.layer.SearchExpression(c.expression), store.layer);
        CORVStatistics statistics;
        EXPECT_EQ(walk.CalculateStatistics(c.field, statistics), c.result) << c.expression;
        EXPECT_EQ(statistics.m_count, c.count) << c.expression;
        EXPECT_NEAR(statistics.m_mean, c.mean, 1e-12) << c.expression;
        EXPECT_NEAR(statistics.m_stdDev, c.deviation, 1e-12) << c.expression;
        EXPECT_FALSE(std::isnan(statistics.m_mean));
        if (c.count == 0) {
            // With no records the limits keep their inverted starting values, so a caller has to
            // look at the result or the count before using them.
            EXPECT_EQ(statistics.m_minimum, DBL_MAX);
            EXPECT_EQ(statistics.m_maximum, -DBL_MAX);
        }
        EXPECT_EQ(walk.GetCount(), c.count);
    }
    // The walk leaves the record set on its first record.
    WalkedRecordset walk(store.layer.GetRecords(), store.layer);
    CORVStatistics statistics;
    // No MoveFirst follows this call, so the read below shows where the walk left the cursor: L =
    // 1 belongs to the first record, while a cursor left at the end would have none.
    walk.CalculateStatistics("L", statistics);
    long first = 0;
    walk.GetValue("L", first);
    EXPECT_EQ(first, 1);
}

TEST(CMoFieldsEx, ReadsAndWritesThroughTheRecordInterface)
{
    Store store(1);
    store.Store1("D", COleVariant(-99999.0));
    CMoFieldsEx fields(*store.records->GetFieldsEx());
    double value = 0;
    EXPECT_TRUE(fields.GetDouble("D", &value));
    EXPECT_EQ(value, kMissingDouble);
    long missing = 5;
    // An unknown name gives false here and leaves the value at 5, where GetValue of the record set
    // raises an exception.
    EXPECT_FALSE(fields.GetLong("Nope", &missing));
    EXPECT_EQ(missing, 5);
    // The index counts from 0 in the order L, D, DT, T, B and ignores case, so "t" gives 3.
    EXPECT_EQ(fields.FieldIndex("t"), 3);
    EXPECT_EQ(fields.FieldIndex("Nope"), -1);
    store.records->Edit();
    const double newValue = 12.25;
    // The setter takes a pointer to the value and works inside the edit opened on the record set;
    // Update then stores it.
    EXPECT_TRUE(fields.SetDouble("D", &newValue));
    store.records->Update();
    CString text;
    // Index 1 is D. Only the first five characters are compared, since the text may go on with
    // further decimals.
    EXPECT_TRUE(fields.GetString(1, text));
    EXPECT_EQ(text.str().substr(0, 5), "12.25");
}

TEST(CMoShapeExt, CreateAttachAndReferencePoints)
{
    mo::RegisterMapObjects();
    CMoShapeExt point;
    EXPECT_TRUE(point.Create(21, true));
    EXPECT_EQ(CMoShapeExt::GetShapeType(point.GetDispatch()), 21);
    CMoShapeExt other;
    // Type 24 is refused when an object is asked for, and the holder then stays without a wrapper.
    // With false as second argument, below, the same type is accepted because no object has to be
    // made.
    EXPECT_FALSE(other.Create(24, true));
    EXPECT_EQ(other.GetWrapper(), nullptr);
    CMoShapeExt noObject;
    EXPECT_TRUE(noObject.Create(24, false));

    // A line (1,2)-(3,4) built through the drivers.
    CMoLine line;
    line.CreateDispatch("MapObjects2.Line");
    CMoPoints points;
    points.CreateDispatch("MapObjects2.Points");
    for (double x : {1.0, 3.0}) {
        CMoPoint p;
        p.CreateDispatch("MapObjects2.Point");
        p.SetXYZM(x, x + 1, 0, 0);
        points.Add(p);
    }
    CMoParts parts(line.GetParts(), TRUE);
    parts.Add(points);

    CMoShapeExt holder;
    // The extra reference is for the holder. Without it, line and holder would both count on one
    // reference to the same object.
    line.m_lpDispatch->AddRef();
    EXPECT_TRUE(holder.Attach(line.m_lpDispatch));
    EXPECT_EQ(holder.GetType(), 22);
    EXPECT_EQ(holder.GetDispatch(), line.m_lpDispatch);
    double x = 0, y = 0;
    EXPECT_TRUE(holder.GetReferencePoint(x, y));
    // The reference point of the line is its first vertex, (1, 2), not the middle (2, 3).
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    CMoRectangle extent;
    EXPECT_TRUE(GetShapeExtent(line, extent, 22));
    EXPECT_EQ(extent.GetRight(), 3.0);
    // The same call on a point object gives false: the extent is available for the line, not for
    // type 21.
    EXPECT_FALSE(GetShapeExtent(point.GetDispatch(), extent, 21));

    CMoPolygon polygon;
    polygon.CreateDispatch("MapObjects2.Polygon");
    CMoShapeExt polygonHolder;
    polygon.m_lpDispatch->AddRef();
    EXPECT_TRUE(polygonHolder.Attach(polygon.m_lpDispatch));
    EXPECT_EQ(polygonHolder.GetType(), 23);
    EXPECT_EQ(polygonHolder.GetDispatch(), polygon.m_lpDispatch);

    // A line without parts: the map objects' error reaches the caller.
    CMoLine emptyLine;
    emptyLine.CreateDispatch("MapObjects2.Line");
    CMoShapeExt emptyHolder;
    emptyLine.m_lpDispatch->AddRef();
    emptyHolder.Attach(emptyLine.m_lpDispatch);
    bool threw = false;
    try {
        emptyHolder.GetReferencePoint(x, y);
    } catch (CException* e) {
        threw = true;
        e->Delete();
    }
    EXPECT_TRUE(threw);
}

TEST(CMoPointsExt, MovesAllCoordinatesAtOnce)
{
    mo::RegisterMapObjects();
    CMoPoints source;
    source.CreateDispatch("MapObjects2.Points");
    for (double x : {1.0, 2.0, 3.0}) {
        CMoPoint p;
        p.CreateDispatch("MapObjects2.Point");
        // Point x has y = 10x, z = 100x and m = 7, so each expected number below identifies both
        // its array and its position; swapped arrays could not pass.
        p.SetXYZM(x, 10 * x, 100 * x, 7);
        source.Add(p);
    }
    CMoPointsExt points;
    points.Flush();   // nothing attached: writes nothing
    source.m_lpDispatch->AddRef();
    points.Attach(source.m_lpDispatch);
    // Fatal, because the pointers into the coordinate arrays are used directly from here on.
    ASSERT_TRUE(points.m_locked);
    EXPECT_EQ(points.m_count, 3u);
    EXPECT_EQ(points.m_pY[2], 30.0);
    EXPECT_EQ(points.m_pM[0], 7.0);
    for (int i = 0; i < 3; ++i)
        points.m_pX[i] += 0.5;
    // Changing m_pX alters the arrays only; Flush writes them back to the attached points and
    // marks them as no longer loaded. Item 1 is the second point, so its x becomes 2.0 + 0.5 = 2.5
    // while its z stays 200.
    points.Flush();
    EXPECT_FALSE(points.m_loaded);
    COleVariant one(1L, VT_I4);
    CMoPoint second(source.Item(one), TRUE);
    EXPECT_EQ(second.GetX(), 2.5);
    EXPECT_EQ(second.GetZ(), 200.0);

    // Asking for fewer elements than there are leaves the count at 3. Asking for 5 enlarges the
    // arrays, but the attached object keeps its 3 points.
    points.RedimArrays(2);
    EXPECT_EQ(points.m_count, 3u);
    points.RedimArrays(5);
    EXPECT_EQ(points.m_count, 5u);
    EXPECT_EQ(source.GetCount(), 3);

    bool threw = false;
    try {
        // All four arrays are required: a null one for the measures raises E_INVALIDARG.
        points.PutCoordinates(&points.m_psaX, &points.m_psaY, &points.m_psaZ, nullptr);
    } catch (COleException* e) {
        threw = e->m_sc == E_INVALIDARG;
        e->Delete();
    }
    EXPECT_TRUE(threw);
}

TEST(CMoGroupRendererEx, AddsComponentsAndFindsThemAgain)
{
    CMoGroupRendererEx group;
    ASSERT_TRUE(group.CreateGroup());
    COleDispatchDriver renderer;
    renderer.CreateDispatch("MapObjects2.ValueMapRenderer");
    EXPECT_EQ(CMoGroupRendererEx::GetMoDispatch(renderer), renderer.m_lpDispatch);
    // The result is the position of the new member, counted from 0. Adding the same renderer again
    // makes a second member and does not return the first one.
    EXPECT_EQ(group.AddRenderer(renderer), 0);
    EXPECT_EQ(group.AddRenderer(renderer), 1);
    EXPECT_EQ(group.GetCount(), 2);
    // A member without "GetORVRenderer" is no component of the library.
    EXPECT_EQ(group.GetRenderer(0), nullptr);
}

TEST(MoDispatchSupport, MapLengthToPixelsRoundsHalfAwayFromZero)
{
    struct Case { int width; double extent; double length; int expected; };
    // The pixel length is width * length / extent. 100 * 5 / 1000 = 0.5 becomes 1 and -0.5 becomes
    // -1, while 0.4 and -0.4 become 0; 800 * 10 / 200 is exactly 40. A negative extent only turns
    // the sign.
    for (const Case& c : {Case{100, 1000.0, 5.0, 1}, Case{100, 1000.0, 4.0, 0}, Case{100, 1000.0, -5.0, -1},
                          Case{100, 1000.0, -4.0, 0}, Case{800, 200.0, 10.0, 40}, Case{100, -1000.0, 5.0, -1}})
        EXPECT_EQ(MapLengthToPixels(c.width, c.extent, c.length), c.expected) << c.length;
}

TEST(MoDispatchSupport, BuildSpatialIndexForcesALoneIndexFile)
{
    Store store(3);
    const std::filesystem::path folder(store.folder.Path());
    EXPECT_EQ(BuildSpatialIndex(false, &store.layer, false), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "Set.qix"));
    // Only one of the two ESRI index files: the build is forced and drops it.
    std::ofstream(folder / "Set.sbn") << "stale";
    EXPECT_EQ(BuildSpatialIndex(false, &store.layer, false), 1);
    EXPECT_EQ(BuildSpatialIndex(false, &store.layer, true), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "Set.qix"));
    // A null layer gives 0 from the build and a reference count of 0 below, without an exception.
    EXPECT_EQ(BuildSpatialIndex(false, nullptr, false), 0);
    EXPECT_GE(GetDispatchRefCount(&store.layer), 1u);
    EXPECT_EQ(GetDispatchRefCount(nullptr), 0u);
}

// Initialize makes its folder in the temporary directory (TMPDIR), opens a data connection on it
// and removes it again: the directory is watched while it runs.
TEST(CMoInitializer, InitializeLeavesNoFolderBehind)
{
    ScopedTempFolder temp;
    // Declared after the folder, so TMPDIR gets its old value back before the folder it points to
    // is removed.
    ScopedVariable tmpdir("TMPDIR", temp.String());
    // Non-blocking, so the read loop below ends once the queued events are used up instead of
    // waiting for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to exist before Initialize runs, since inotify reports only what happens after
    // it was added.
    ASSERT_GE(::inotify_add_watch(watch, temp.String().c_str(), IN_CREATE | IN_DELETE), 0);

    CMoInitializer::Initialize();

    std::vector<std::string> made, removed;
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len)
                (event->mask & IN_CREATE ? made : removed).push_back(event->name);
            // Each event is a header followed by len bytes of name. Stepping by the header size
            // alone would take part of a name for the next event.
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    ASSERT_EQ(made.size(), 1u) << "Initialize made no folder in the temporary directory";
    EXPECT_EQ(made[0].rfind("lithoscape-mo-", 0), 0u) << made[0];
    // Equal lists mean that the one folder made was also the one removed; the empty directory
    // below confirms it from the disk.
    EXPECT_EQ(removed, made);
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
    // The map objects are registered: a data connection can be made.
    CMoDataConnection connection;
    EXPECT_TRUE(connection.CreateDispatch("MapObjects2.DataConnection"));
}
