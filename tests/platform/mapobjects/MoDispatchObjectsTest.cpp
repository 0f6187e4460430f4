// The map-object automation objects driven by DISPID, as the library's dispatch wrappers
// drive them.
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mapobjects/MoRendererObjects.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace mo_dispatch_objects_test {

namespace {

// Owns one reference.
struct Obj
{
    // Holds one owned reference that the destructor releases. The constructor takes over the
    // reference it is given and does not call AddRef, so pass it a pointer whose reference is
    // yours to give away.
    IDispatch* p = nullptr;
    explicit Obj(IDispatch* object = nullptr) : p(object) {}
    ~Obj() { if (p) p->Release(); }
    // Copying is deleted because two holders of the same pointer would each release it. A move
    // empties the source, so just one release remains.
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    Obj(Obj&& o) noexcept : p(o.p) { o.p = nullptr; }
};

// Owns a VARIANT and clears it on destruction, which frees a string or releases an object held
// inside. The factory functions must therefore hand it contents it may own.
struct Var
{
    VARIANT v;
    Var() { VariantInit(&v); }
    ~Var() { VariantClear(&v); }
    Var(const Var&) = delete;
    static Var Long(long value) { Var r; r.v.vt = VT_I4; r.v.lVal = value; return r; }
    static Var Double(double value) { Var r; r.v.vt = VT_R8; r.v.dblVal = value; return r; }
    // Automation's true is VARIANT_TRUE, which is -1, so the C++ bool is mapped rather than
    // assigned.
    static Var Bool(bool value) { Var r; r.v.vt = VT_BOOL; r.v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; return r; }
    static Var Text(const char* text) { Var r; r.v.vt = VT_BSTR; r.v.bstrVal = TextToBSTR(text); return r; }
    // AddRef balances the Release that VariantClear makes in the destructor; the caller's own
    // reference stays untouched. A null object is allowed and still gives a VT_DISPATCH value.
    static Var Object(IDispatch* object) { Var r; r.v.vt = VT_DISPATCH; r.v.pdispVal = object; if (object) object->AddRef(); return r; }
    // The bits are taken over and the source is reset to VT_EMPTY, so its destructor has nothing
    // left to free.
    Var(Var&& o) noexcept { v = o.v; VariantInit(&o.v); }
};

// Calls a member; the arguments are given in their natural order.
HRESULT Call(IDispatch* object, DISPID dispid, WORD flags, std::vector<VARIANT*> args, VARIANT* result)
{
    // Invoke expects arguments last to first, so natural order (a, b, c) is stored as c, b, a.
    // These are shallow copies: strings and objects still belong to the caller's variants, and the
    // vector must not clear them.
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        reversed.push_back(**it);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    if (flags & DISPATCH_PROPERTYPUT) {
        // The put value (last argument) must be rgvarg[0]: it already is after reversing.
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info;
    const HRESULT hr = object->Invoke(dispid, IID_NULL, 0, flags, &params, result, &info, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
    }
    return hr;
}

// Passes both the method and property-get flags, so one helper serves members of either kind. A
// failed call is recorded but does not stop the test, and the result is still returned.
Var Get(IDispatch* object, DISPID dispid, std::vector<VARIANT*> args = {})
{
    Var result;
    EXPECT_EQ(Call(object, dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &result.v), S_OK) << dispid;
    return result;
}

void Put(IDispatch* object, DISPID dispid, VARIANT* value, std::vector<VARIANT*> index = {})
{
    // The value goes after the indexes so that the reversal in Call brings it to the front: index
    // 0 with a name becomes {0, name} here and {name, 0} in rgvarg.
    index.push_back(value);
    EXPECT_EQ(Call(object, dispid, DISPATCH_PROPERTYPUT, std::move(index), nullptr), S_OK) << dispid;
}

// Gives an empty Obj when the member did not return an object, so check p where that can happen
// before calling through it.
Obj GetObj(IDispatch* object, DISPID dispid, std::vector<VARIANT*> args = {})
{
    Var result = Get(object, dispid, std::move(args));
    if (result.v.vt != VT_DISPATCH)
        return Obj();
    // The reference moves from the variant to the Obj. Without resetting the type to VT_EMPTY, the
    // variant's destructor would release it as well.
    IDispatch* p = result.v.pdispVal;
    result.v.pdispVal = nullptr;
    result.v.vt = VT_EMPTY;
    return Obj(p);
}

// Reads bstrVal without looking at the type, so use it just on results that hold a string.
std::string Text(const Var& v) { return BSTRToText(v.v.bstrVal).str(); }

} // namespace

TEST(CMoDispatchObject, ShapefileSetMadeAndSearchedThroughDispatch)
{
    // Declared ahead of the automation objects, so it is destroyed after they have been released.
    ScopedTempFolder folder;
    Obj connection(mo::CreateMapObject("MapObjects2.DataConnection"));
    ASSERT_TRUE(connection.p);
    Var database = Var::Text(folder.String().c_str());
    Put(connection.p, 2, &database.v);
    EXPECT_EQ(Get(connection.p, 11).v.boolVal, VARIANT_TRUE);

    Obj table(mo::CreateMapObject("MapObjects2.TableDesc"));
    // The table is given two fields first; the indexed puts below then fill in field 0 and field
    // 1.
    Var two = Var::Long(2);
    Put(table.p, 1, &two.v);
    Var i0 = Var::Long(0), i1 = Var::Long(1);
    Var nameRender = Var::Text("RenderId"), nameLabel = Var::Text("Label");
    Var typeLong = Var::Long(3), typeText = Var::Long(8), length = Var::Long(20), width = Var::Long(10);
    Put(table.p, 3, &nameRender.v, {&i0.v});
    Put(table.p, 4, &typeLong.v, {&i0.v});
    Put(table.p, 5, &width.v, {&i0.v});
    Put(table.p, 3, &nameLabel.v, {&i1.v});
    Put(table.p, 4, &typeText.v, {&i1.v});
    Put(table.p, 6, &length.v, {&i1.v});
    EXPECT_EQ(Get(table.p, 1).v.iVal, 2);

    // Type 21 is the value a Point reports as its shapeType in the next test, which matches the
    // Point objects stored in the records below.
    Var setName = Var::Text("2500-100-Circles"), shapeType = Var::Long(21), tableArg = Var::Object(table.p);
    Var no = Var::Bool(false);
    Obj geoDataset = GetObj(connection.p, 14, {&setName.v, &shapeType.v, &tableArg.v, &no.v, &no.v});
    ASSERT_TRUE(geoDataset.p);

    Obj layer(mo::CreateMapObject("MapObjects2.MapLayer"));
    Var geoArg = Var::Object(geoDataset.p);
    Put(layer.p, 7, &geoArg.v);
    Var tag = Var::Text(folder.String().c_str());
    Put(layer.p, 2, &tag.v);
    EXPECT_EQ(Get(layer.p, 12).v.boolVal, VARIANT_TRUE);
    EXPECT_EQ(Text(Get(layer.p, 1)), "2500-100-Circles");

    Obj records = GetObj(layer.p, 5);
    Obj fields = GetObj(records.p, 1);
    for (int i = 1; i <= 6; ++i) {
        // Each record is opened by member 15, filled through its field objects and completed by
        // member 16. Member 18 follows once, after the loop, before the count of 6 is checked.
        EXPECT_EQ(Call(records.p, 15, DISPATCH_METHOD, {}, nullptr), S_OK);
        Var renderName = Var::Text("RenderId"), shapeName = Var::Text("Shape"), labelName = Var::Text("Label");
        Obj renderField = GetObj(fields.p, 2, {&renderName.v});
        // Odd records get 5 and even ones 7, so the search for 5 must find records 1, 3 and 5.
        Var renderValue = Var::Long(i % 2 ? 5 : 7);
        Put(renderField.p, 4, &renderValue.v);
        Obj labelField = GetObj(fields.p, 2, {&labelName.v});
        Var labelValue = Var::Text(("P" + std::to_string(i)).c_str());
        // Writes through DISPID 0, the default member, while the other fields are written through
        // member 4.
        Put(labelField.p, 0, &labelValue.v);
        Obj point(mo::CreateMapObject("MapObjects2.Point"));
        // The points run from (1, 10) to (6, 60), which lets the rectangle search select by x
        // alone.
        Var x = Var::Double(i), y = Var::Double(i * 10), zero = Var::Double(0);
        EXPECT_EQ(Call(point.p, 14, DISPATCH_METHOD, {&x.v, &y.v, &zero.v, &zero.v}, nullptr), S_OK);
        Obj shapeField = GetObj(fields.p, 2, {&shapeName.v});
        Var pointArg = Var::Object(point.p);
        Put(shapeField.p, 4, &pointArg.v);
        EXPECT_EQ(Call(records.p, 16, DISPATCH_METHOD, {}, nullptr), S_OK);
    }
    EXPECT_EQ(Call(records.p, 18, DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_EQ(Get(records.p, 3).v.lVal, 6);

    Var expression = Var::Text("RenderId = 5");
    Obj found = GetObj(layer.p, 22, {&expression.v});
    EXPECT_EQ(Get(found.p, 3).v.lVal, 3);
    Var featureId = Var::Text("FeatureId");
    Obj foundFields = GetObj(found.p, 1);
    // Fetched once before the loop, yet read at every step: the field object has to follow the
    // current record of its record set.
    Obj idField = GetObj(foundFields.p, 2, {&featureId.v});
    std::vector<long> positions;
    for (Call(found.p, 9, DISPATCH_METHOD, {}, nullptr); Get(found.p, 2).v.boolVal == VARIANT_FALSE;
         Call(found.p, 10, DISPATCH_METHOD, {}, nullptr))
        positions.push_back(Get(idField.p, 4).v.lVal);
    EXPECT_EQ(positions, (std::vector<long>{1, 3, 5}));

    // A rectangle search, and the statistics of what it found.
    Obj rect(mo::CreateMapObject("MapObjects2.Rectangle"));
    // The x range 1.5 to 4.5 takes in points 2, 3 and 4, whose y values 20, 30 and 40 lie within 0
    // to 100.
    Var left = Var::Double(1.5), right = Var::Double(4.5), top = Var::Double(100), bottom = Var::Double(0);
    Put(rect.p, 1, &left.v);
    Put(rect.p, 2, &right.v);
    Put(rect.p, 3, &top.v);
    Put(rect.p, 4, &bottom.v);
    Var rectArg = Var::Object(rect.p), method = Var::Long(5), empty = Var::Text("");
    Obj inRect = GetObj(layer.p, 26, {&rectArg.v, &method.v, &empty.v});
    EXPECT_EQ(Get(inRect.p, 3).v.lVal, 3);
    Var renderField = Var::Text("RenderId");
    Obj stats = GetObj(inRect.p, 12, {&renderField.v});
    EXPECT_EQ(Get(stats.p, 6).v.lVal, 3);
    EXPECT_DOUBLE_EQ(Get(stats.p, 5).v.dblVal, 19.0);   // 7 + 5 + 7

    // A field the table does not hold is an automation exception; an unknown member a plain failure.
    Var missing = Var::Text("NoSuchField");
    Var out;
    EXPECT_EQ(Call(fields.p, 2, DISPATCH_METHOD, {&missing.v}, &out.v), DISP_E_EXCEPTION);
    EXPECT_EQ(Call(records.p, 99, DISPATCH_METHOD, {}, &out.v), DISP_E_MEMBERNOTFOUND);
    // Member 3 is the record count read earlier; it can be read but a put is refused with its own
    // error code.
    EXPECT_EQ(Call(records.p, 3, DISPATCH_PROPERTYPUT, {&two.v}, nullptr), CTL_E_SETNOTSUPPORTED);
}

TEST(CMoDispatchObject, ShapeTypeAnswersByNameAndUnknownNamesFail)
{
    struct Case { const char* progId; long type; };
    for (const Case& c : {Case{"MapObjects2.Point", 21}, Case{"MapObjects2.Line", 22}, Case{"MapObjects2.Polygon", 23},
                          Case{"MapObjects2.Rectangle", 25}}) {
        Obj shape(mo::CreateMapObject(c.progId));
        // GetIDsOfNames takes non-const strings, so the name sits in a writable buffer instead of
        // being passed as a literal.
        std::u16string name = u"shapeType";
        LPOLESTR names[] = {name.data()};
        DISPID dispid = 0;
        ASSERT_EQ(shape.p->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid), S_OK) << c.progId;
        EXPECT_EQ(Get(shape.p, dispid).v.lVal, c.type) << c.progId;
    }
    Obj renderer(mo::CreateMapObject("MapObjects2.ValueMapRenderer"));
    std::u16string name = u"GetMoDispatch";
    LPOLESTR names[] = {name.data()};
    DISPID dispid = 0;
    EXPECT_EQ(renderer.p->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(mo::CreateMapObject("MapObjects2.NoSuchThing"), nullptr);
    // Each listed id must be creatable; the temporary Obj releases the object again at the end of
    // the statement.
    for (const std::string& progId : mo::MapObjectProgIds())
        EXPECT_TRUE(Obj(mo::CreateMapObject(progId)).p) << progId;
}

TEST(CMoDispatchObject, PointsMoveAllCoordinatesThroughArraysAndPartsAreLiveViews)
{
    Obj line(mo::CreateMapObject("MapObjects2.Line"));
    Obj points(mo::CreateMapObject("MapObjects2.Points"));
    for (int i = 0; i < 3; ++i) {
        Obj point(mo::CreateMapObject("MapObjects2.Point"));
        // The vertices (x, y, z, m) are (0, 0, 0, 0), (1, 2, 3, 4) and (2, 4, 6, 8), so a mix-up
        // of coordinates shows in the values.
        Var x = Var::Double(i), y = Var::Double(2 * i), z = Var::Double(3 * i), m = Var::Double(4 * i);
        Call(point.p, 14, DISPATCH_METHOD, {&x.v, &y.v, &z.v, &m.v}, nullptr);
        Var arg = Var::Object(point.p);
        EXPECT_EQ(Call(points.p, 5, DISPATCH_METHOD, {&arg.v}, nullptr), S_OK);
    }
    Obj parts = GetObj(line.p, 2);
    Var pointsArg = Var::Object(points.p);
    EXPECT_EQ(Call(parts.p, 2, DISPATCH_METHOD, {&pointsArg.v}, nullptr), S_OK);
    Var zero = Var::Long(0);
    Obj part = GetObj(parts.p, 6, {&zero.v});
    ASSERT_EQ(Get(part.p, 1).v.lVal, 3);

    SAFEARRAY* arrays[4];
    for (auto& a : arrays)
        a = SafeArrayCreateVector(VT_R8, 0, 3);
    // Plain variants suffice because a by-reference variant owns nothing; the arrays are destroyed
    // explicitly below. Each points at its slot in arrays, which must outlive the calls.
    VARIANT refs[4];
    for (int i = 0; i < 4; ++i) {
        VariantInit(&refs[i]);
        refs[i].vt = VT_BYREF | VT_ARRAY | VT_R8;
        refs[i].pparray = &arrays[i];
    }
    // Member 19 copies the part's coordinates out into the arrays, and member 18 further down
    // writes them back.
    ASSERT_EQ(Call(part.p, 19, DISPATCH_METHOD, {&refs[0], &refs[1], &refs[2], &refs[3]}, nullptr), S_OK);
    double* x = nullptr;
    SafeArrayAccessData(arrays[0], reinterpret_cast<void**>(&x));
    EXPECT_EQ(x[2], 2.0);
    for (int i = 0; i < 3; ++i)
        x[i] += 100.0;
    // Ends the access begun above; an array still locked could not be destroyed.
    SafeArrayUnaccessData(arrays[0]);
    double* m = nullptr;
    SafeArrayAccessData(arrays[3], reinterpret_cast<void**>(&m));
    EXPECT_EQ(m[1], 4.0);
    SafeArrayUnaccessData(arrays[3]);
    ASSERT_EQ(Call(part.p, 18, DISPATCH_METHOD, {&refs[0], &refs[1], &refs[2], &refs[3]}, nullptr), S_OK);
    // Only x and y: invalid pairing of z without m is refused.
    EXPECT_EQ(Call(part.p, 18, DISPATCH_METHOD, {&refs[0], &refs[1], &refs[2]}, nullptr), DISP_E_EXCEPTION);
    for (auto& a : arrays)
        SafeArrayDestroy(a);

    // The line itself sees the moved vertices.
    Obj extent = GetObj(line.p, 1);
    EXPECT_DOUBLE_EQ(Get(extent.p, 1).v.dblVal, 100.0);
    EXPECT_DOUBLE_EQ(Get(extent.p, 2).v.dblVal, 102.0);
    // Two segments, each 1 in x and 2 in y, give 2 * sqrt(5). Moving every x by 100 leaves this
    // unchanged, and the z steps of 3 do not count towards it.
    EXPECT_DOUBLE_EQ(Get(line.p, 3).v.dblVal, 2.0 * std::sqrt(1.0 + 4.0));
}

TEST(CMoGroupRendererObject, KeepsMembersInOrderAndRenderersKeepTheirProperties)
{
    Obj group(mo::CreateMapObject("MapObjects2.GroupRenderer"));
    Obj valueMap(mo::CreateMapObject("MapObjects2.ValueMapRenderer"));
    Obj label(mo::CreateMapObject("MapObjects2.LabelRenderer"));
    Var field = Var::Text("LAYER");
    Put(valueMap.p, 1, &field.v);
    Obj symbol = GetObj(valueMap.p, 6);
    ASSERT_TRUE(symbol.p);
    Var color = Var::Long(255);
    Put(symbol.p, 1, &color.v);
    // Fetching the symbol a second time must show the colour set through the first, so the
    // renderer hands out its own symbol and not a fresh copy.
    Obj sameSymbol = GetObj(valueMap.p, 6);
    EXPECT_EQ(Get(sameSymbol.p, 1).v.lVal, 255);
    Var a = Var::Object(valueMap.p), b = Var::Object(label.p);
    // Adding returns the position of the new member: 0 for the first, 1 for the second.
    EXPECT_EQ(Get(group.p, 3, {&a.v}).v.iVal, 0);
    EXPECT_EQ(Get(group.p, 3, {&b.v}).v.iVal, 1);
    EXPECT_EQ(Get(group.p, 2).v.iVal, 2);
    Var zero = Var::Long(0), one = Var::Long(1);
    // Compares pointers, so the group must return the very object that was added. The label
    // variable keeps its own reference, which keeps the address valid.
    EXPECT_EQ(GetObj(group.p, 5, {&one.v}).p, label.p);
    EXPECT_EQ(Call(group.p, 4, DISPATCH_METHOD, {&zero.v}, nullptr), S_OK);
    // Removing member 0 moves the label renderer from position 1 down to 0.
    EXPECT_EQ(GetObj(group.p, 5, {&zero.v}).p, label.p);
    EXPECT_EQ(Text(Get(valueMap.p, 1)), "LAYER");
}

} // namespace mo_dispatch_objects_test
