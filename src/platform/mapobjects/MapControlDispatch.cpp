// The map control's automation objects.
#include "platform/mapobjects/MapControlDispatch.h"

#include "platform/mapobjects/MapControl.h"

#include <string>

namespace mo {
namespace {

namespace id = map_dispid;

// A device context handle passed as a number: 64-bit integers carry it whole.
HDC HandleArg(const Args& args, UINT index)
{
    // The 64-bit integer types are read straight from the variant before the general conversion,
    // because Long gives a long, which is only 32 bits wide on Windows.
    const VARIANT& value = args.At(index);
    if (value.vt == VT_I8)
        return reinterpret_cast<HDC>(static_cast<intptr_t>(value.llVal));
    if (value.vt == VT_UI8)
        return reinterpret_cast<HDC>(static_cast<uintptr_t>(value.ullVal));
    // Other types go through Long. The step through intptr_t widens with the sign, so a negative
    // 32-bit number becomes a sign-extended handle value.
    return reinterpret_cast<HDC>(static_cast<intptr_t>(args.Long(index)));
}

void ReturnShape(VARIANT* result, IDispatch* created)
{
    // A track loop that gives no shape answers Nothing.
    ReturnNewObject(result, created);
}

// Gives an argument that may be left out. When it is absent the result is an error variant holding
// DISP_E_PARAMNOTFOUND, the automation convention for an omitted argument, so the control's
// methods can be called with one fixed signature. That variant is a static built once, which keeps
// the returned reference valid after the function ends.
const VARIANT& Optional(const Args& args, UINT index)
{
    static const VARIANT missing = [] {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        return v;
    }();
    return args.Has(index) ? args.At(index) : missing;
}

// Narrows a number to 16 bits only after checking its range. Without the check 40000 would wrap to
// -25536 and could pass for another value; here it fails with DISP_E_OVERFLOW and the position of
// the argument.
short ShortArg(const Args& args, UINT index)
{
    const long value = args.Long(index);
    if (value < -32768 || value > 32767)
        throw InvokeFailure{DISP_E_OVERFLOW, index};
    return static_cast<short>(value);
}

// The Layers and TrackingLayer objects reach the map through the control object that made them.
// The static_cast is unchecked, so the reference must hold a CMoMapControlObject; Call meets this
// by passing itself when it creates them. Since Map() throws once the control is gone, calls on
// these objects fail then too.
CMap1& MapOf(const DispatchRef& control)
{
    return static_cast<CMoMapControlObject*>(CMoDispatchObject::FromDispatch(control.Get()))->Map();
}

} // namespace

// ---------------------------------------------------------------------------
// The control
// ---------------------------------------------------------------------------
CMap1& CMoMapControlObject::Map() const
{
    // Callers may keep this object longer than the window, so the pointer has to be tested on
    // every call rather than once.
    if (!m_map)
        throw Error(kErrFail, "Map: the map control no longer exists");
    return *m_map;
}

const std::vector<MemberName>& CMoMapControlObject::Names() const
{
    // Built on the first call and shared by all instances. A new member needs an entry here and a
    // case in Call under the same DISPID.
    static const std::vector<MemberName> names = {
        {"BackColor", id::BackColor},       {"Refresh", id::Refresh},
        {"ScrollBars", id::ScrollBars},     {"Layers", id::Layers},
        {"Extent", id::Extent},             {"FullExtent", id::FullExtent},
        {"TrackingLayer", id::TrackingLayer}, {"ClipShape", id::ClipShape},
        {"RefreshRect", id::RefreshRect},   {"CenterAt", id::CenterAt},
        {"Pan", id::Pan},                   {"TrackRectangle", id::TrackRectangle},
        {"TrackPolygon", id::TrackPolygon}, {"TrackCircle", id::TrackCircle},
        {"TrackLine", id::TrackLine},       {"ToMapPoint", id::ToMapPoint},
        {"FromMapPoint", id::FromMapPoint}, {"ToMapDistance", id::ToMapDistance},
        {"FromMapDistance", id::FromMapDistance}, {"PrintMap", id::PrintMap},
        {"ExportMap", id::ExportMap},       {"OutputMap", id::OutputMap}};
    return names;
}

void CMoMapControlObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    // Fetched before the switch, so with the control gone even an unknown DISPID reports the
    // missing control.
    CMap1& map = Map();
    switch (dispid) {
    case id::BackColor:
        // Only the low 24 bits, the colour channels, are kept: -1 arrives as 0xFFFFFFFF and is
        // stored as 0xFFFFFF, white.
        if (IsPut(flags))
            map.SetBackColor(static_cast<COLORREF>(args.PutLong()) & 0xFFFFFF);
        else
            ReturnLong(result, static_cast<long>(map.GetBackColor()));
        return;
    case id::ScrollBars:
    case id::ClipShape:
        if (IsPut(flags)) {
            // SetProperty answers FALSE for a value of the wrong type, which becomes a type
            // mismatch for the caller.
            if (!map.SetProperty(dispid, args.PutValue()))
                throw InvokeFailure{DISP_E_TYPEMISMATCH};
        } else if (result) {
            // The old content is released first, because the plain assignment below would
            // overwrite it unreleased. GetProperty's value belongs to its caller, so the
            // assignment passes ownership to result without a copy; with no result wanted, no
            // value is fetched.
            VariantClear(result);
            *result = map.GetProperty(dispid);
        }
        return;
    case id::Layers:
        // No return follows NoMember, so this read-only check relies on it throwing.
        if (IsPut(flags))
            NoMember();
        // Each read makes a new wrapper that stores no layers itself, so several wrappers show the
        // same collection.
        ReturnNewObject(result, new CMoMapLayersObject(this));
        return;
    case id::TrackingLayer:
        if (IsPut(flags))
            NoMember();
        ReturnNewObject(result, new CMoTrackingLayerObject(this));
        return;
    case id::Extent:
    case id::FullExtent:
        if (IsPut(flags)) {
            // Assigning Nothing is refused here, before the map is touched, and the message names
            // the property concerned.
            IDispatch* rectangle = args.PutObject();
            if (!rectangle)
                throw Error(kErrInvalidArg, dispid == id::Extent ? "Extent: no rectangle" : "FullExtent: no rectangle");
            dispid == id::Extent ? map.SetExtent(rectangle) : map.SetFullExtent(rectangle);
        } else {
            // Both getters make a new Rectangle, so changing its edges does not move the map until
            // it is assigned back.
            ReturnNewObject(result, dispid == id::Extent ? map.GetExtent() : map.GetFullExtent());
        }
        return;
    case id::Refresh:
        args.Expect(0, 0);
        map.Refresh();
        return;
    case id::RefreshRect:
        args.Expect(1, 1);
        map.RefreshRect(args.Object(0));
        return;
    case id::CenterAt:
        args.Expect(2, 2);
        map.CenterAt(args.Double(0), args.Double(1));
        return;
    case id::Pan:
        args.Expect(0, 0);
        map.Pan();
        return;
    case id::TrackRectangle:
        args.Expect(0, 0);
        // The call returns only when the track loop ends. The loop dispatches other messages
        // meanwhile, paints included, so drawing events can reach the container before this call
        // has answered.
        ReturnShape(result, map.TrackRectangle());
        return;
    case id::TrackPolygon:
        args.Expect(0, 0);
        ReturnShape(result, map.TrackPolygon());
        return;
    case id::TrackCircle:
        args.Expect(0, 0);
        ReturnShape(result, map.TrackCircle());
        return;
    case id::TrackLine:
        args.Expect(0, 0);
        ReturnShape(result, map.TrackLine());
        return;
    case id::ToMapPoint:
        args.Expect(2, 2);
        ReturnNewObject(result, map.ToMapPoint(static_cast<float>(args.Double(0)), static_cast<float>(args.Double(1))));
        return;
    case id::FromMapPoint: {
        args.Expect(3, 3);
        float x = 0.0f, y = 0.0f;
        map.FromMapPoint(args.Object(0), x, y);
        // Arguments 1 and 2 are outputs for x and y, accepted as references to a float, a double
        // or a variant. They are written in turn, so x is already stored if y's type is refused.
        for (UINT i = 1; i <= 2; ++i) {
            VARIANT& out = args.Raw(i);
            const float value = i == 1 ? x : y;
            if (out.vt == (VT_BYREF | VT_R4) && out.pfltVal)
                *out.pfltVal = value;
            else if (out.vt == (VT_BYREF | VT_R8) && out.pdblVal)
                *out.pdblVal = value;
            else if (out.vt == (VT_BYREF | VT_VARIANT) && out.pvarVal) {
                // The caller's variable may hold a string or an object, which must be released
                // before its type is overwritten.
                VariantClear(out.pvarVal);
                out.pvarVal->vt = VT_R4;
                out.pvarVal->fltVal = value;
            } else {
                // A value passed without a reference, such as a literal number, ends here because
                // there is nowhere to write the answer.
                throw InvokeFailure{DISP_E_TYPEMISMATCH, i};
            }
        }
        return;
    }
    case id::ToMapDistance:
        args.Expect(1, 1);
        ReturnDouble(result, map.ToMapDistance(static_cast<float>(args.Double(0))));
        return;
    case id::FromMapDistance:
        args.Expect(1, 1);
        if (result) {
            VariantClear(result);
            result->vt = VT_R4;
            result->fltVal = map.FromMapDistance(args.Double(0));
        }
        return;
    case id::PrintMap: {
        args.Expect(3, 3);
        // The local copies keep the c_str() pointers valid during printing and supply the file
        // name for the error text.
        const std::string doc = args.Text(0), file = args.Text(1);
        if (!map.PrintMap(doc.c_str(), file.c_str(), args.Bool(2) ? TRUE : FALSE))
            throw Error(kErrFail, "PrintMap: the map could not be printed to \"" + file + "\"");
        return;
    }
    case id::ExportMap: {
        args.Expect(3, 4);
        const short type = ShortArg(args, 0);
        const std::string file = args.Text(1);
        // The name is left out of the message when empty, as it can be for type 2, which exports
        // to memory.
        if (!map.ExportMap(type, file.c_str(), args.Double(2), Optional(args, 3)))
            throw Error(kErrFail, "ExportMap: the map could not be exported" +
                                      (file.empty() ? std::string() : " to \"" + file + "\""));
        return;
    }
    case id::OutputMap: {
        args.Expect(5, 6);
        const auto hdc = reinterpret_cast<intptr_t>(HandleArg(args, 0));
        if (!map.OutputMap(static_cast<long>(hdc), args.Long(1), args.Long(2), args.Long(3), args.Long(4),
                           Optional(args, 5)))
            throw Error(kErrFail, "OutputMap: no device context or an empty rectangle");
        return;
    }
    default:
        NoMember();
    }
}

// ---------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------
const std::vector<MemberName>& CMoMapLayersObject::Names() const
{
    // Item has DISPID 0, the default member in automation, so a script can write Layers(0) for
    // Layers.Item(0).
    static const std::vector<MemberName> names = {
        {"Item", id::LayersItem},     {"Count", id::LayersCount},   {"Add", id::LayersAdd},
        {"Remove", id::LayersRemove}, {"Clear", id::LayersClear},   {"MoveTo", id::LayersMoveTo},
        {"MoveToBottom", id::LayersMoveToBottom}, {"MoveToTop", id::LayersMoveToTop}};
    return names;
}

void CMoMapLayersObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    CMoLayers layers = MapOf(m_control).GetLayers();
    if (IsPut(flags))
        NoMember();
    // Checks an index argument against the current count. With three layers 0 to 2 pass and 3
    // gives kErrBadIndex, while 40000 already fails in ShortArg; an empty collection refuses every
    // index.
    auto index = [&](UINT at) {
        const short i = ShortArg(args, at);
        if (i < 0 || i >= layers.GetCount())
            throw Error(kErrBadIndex, "Layers: no layer at index " + std::to_string(i));
        return i;
    };
    switch (dispid) {
    case id::LayersCount:
        args.Expect(0, 0);
        ReturnShort(result, layers.GetCount());
        return;
    case id::LayersItem:
        args.Expect(1, 1);
        // Item lends its pointer without adding a reference, hence ReturnObject and not
        // ReturnNewObject, which serves objects the caller already owns.
        ReturnObject(result, layers.Item(index(0)));
        return;
    case id::LayersAdd:
        args.Expect(1, 1);
        // A layer without valid data is answered with False, not with an error, so the caller has
        // to look at the result.
        ReturnBool(result, layers.Add(args.Object(0)) != FALSE);
        return;
    case id::LayersRemove:
        args.Expect(1, 1);
        layers.Remove(index(0));
        return;
    case id::LayersClear:
        args.Expect(0, 0);
        layers.Clear();
        return;
    case id::LayersMoveTo: {
        args.Expect(2, 2);
        // Both positions are checked before anything moves, so a bad target leaves the order
        // unchanged.
        const short from = index(0), to = index(1);
        layers.MoveTo(from, to);
        return;
    }
    case id::LayersMoveToBottom:
        args.Expect(1, 1);
        layers.MoveToBottom(index(0));
        return;
    case id::LayersMoveToTop:
        args.Expect(1, 1);
        // Index 0 is the top layer, so moving to the top is a MoveTo: MoveToTop(2) becomes
        // MoveTo(2, 0).
        layers.MoveTo(index(0), 0);
        return;
    default:
        NoMember();
    }
}

// ---------------------------------------------------------------------------
// Tracking layer
// ---------------------------------------------------------------------------
const std::vector<MemberName>& CMoTrackingLayerObject::Names() const
{
    // DISPIDs are separate for each object: 1 is Refresh here but Count in the Layers collection.
    static const std::vector<MemberName> names = {
        {"Refresh", id::TrackingRefresh},         {"AddEvent", id::TrackingAddEvent},
        {"RemoveEvent", id::TrackingRemoveEvent}, {"ClearEvents", id::TrackingClearEvents},
        {"EventCount", id::TrackingEventCount},   {"Symbol", id::TrackingSymbol}};
    return names;
}

void CMoTrackingLayerObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    CMoTrackingLayer tracking = MapOf(m_control).GetTrackingLayer();
    if (IsPut(flags))
        NoMember();
    switch (dispid) {
    case id::TrackingRefresh:
        args.Expect(1, 2);
        // Without a second argument the null rectangle stands for the whole map.
        tracking.Refresh(args.Bool(0), args.Has(1) ? args.Object(1) : nullptr);
        return;
    case id::TrackingAddEvent: {
        args.Expect(2, 2);
        const long event = tracking.AddEvent(args.Object(0), ShortArg(args, 1));
        // A negative index is how AddEvent reports an object that is not a shape.
        if (event < 0)
            throw Error(kErrInvalidArg, "AddEvent: not a shape");
        ReturnLong(result, event);
        return;
    }
    case id::TrackingRemoveEvent: {
        args.Expect(1, 1);
        const long event = args.Long(0);
        if (event < 0 || event >= tracking.GetEventCount())
            throw Error(kErrBadIndex, "RemoveEvent: no event at index " + std::to_string(event));
        tracking.RemoveEvent(event);
        return;
    }
    case id::TrackingClearEvents:
        args.Expect(0, 0);
        tracking.ClearEvents();
        return;
    case id::TrackingEventCount:
        args.Expect(0, 0);
        ReturnLong(result, tracking.GetEventCount());
        return;
    case id::TrackingSymbol: {
        args.Expect(1, 1);
        const long index = args.Long(0);
        // The range is tested on the long before the cast, so 65536 cannot turn into symbol 0.
        // GetSymbol makes symbols on first use, so the limit of 255 also bounds how many a caller
        // can create through this member.
        IDispatch* symbol = index >= 0 && index <= 255 ? tracking.GetSymbol(static_cast<short>(index)) : nullptr;
        if (!symbol)
            throw Error(kErrBadIndex, "Symbol: no symbol at index " + std::to_string(index));
        ReturnObject(result, symbol);
        return;
    }
    default:
        NoMember();
    }
}

} // namespace mo
