// Small typed calls on the sub-objects of the renderer components (symbols, lines, fills and
// their value maps), shared by the symbol conversions of the renderers.
#pragma once

#include "platform/com/DispatchDriver.h"
#include "platform/components/SymbolDispids.h"
#include "renderers/Renderer.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/entivel/EntityDesc.h"

namespace symbol_calls {

/// The column name of an attribute given by its long name; the name as given when there is no
/// entity description or its table does not know the name (the records are then asked for it
/// as it stands).
inline CString ShortFieldName(const CEntityDesc* entityDesc, const CString& longName)
{
    const CString shortName = entityDesc ? entityDesc->GetShortAttributeName(longName, 1) : CString();
    return shortName.IsEmpty() ? longName : shortName;
}

/// Puts a 32-bit value: codes such as 0x80000001 are given as longs and go as their 32 bits.
inline void PutLong(COleDispatchDriver& object, DISPID dispid, long value)
{
    object.SetProperty(dispid, VT_I4, static_cast<LONG>(value));
}

inline void PutShort(COleDispatchDriver& object, DISPID dispid, short value)
{
    object.SetProperty(dispid, VT_I2, value);
}

inline void PutBool(COleDispatchDriver& object, DISPID dispid, BOOL value)
{
    object.SetProperty(dispid, VT_BOOL, value);
}

inline void PutDouble(COleDispatchDriver& object, DISPID dispid, double value)
{
    object.SetProperty(dispid, VT_R8, value);
}

inline void PutText(COleDispatchDriver& object, DISPID dispid, const char* value)
{
    object.SetProperty(dispid, VT_BSTR, value ? value : "");
}

inline long GetLong(COleDispatchDriver& object, DISPID dispid)
{
    long value = 0;
    object.GetProperty(dispid, VT_I4, &value);
    return value;
}

/// A method without arguments or result.
inline void Call(COleDispatchDriver& object, DISPID dispid)
{
    object.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, static_cast<void*>(nullptr), VTS_NONE);
}

// Lists (class lists, symbol collections): 2 adds an item and returns its index, 0 is an item.
inline COleDispatchDriver Item(COleDispatchDriver& list, long index)
{
    IDispatch* item = nullptr;
    list.InvokeHelper(0, DISPATCH_METHOD, VT_DISPATCH, &item, VTS_I4, index);
    return COleDispatchDriver(item, TRUE);
}

/// A new item of a list; index, when given, receives the index the list gave it.
inline COleDispatchDriver AddItem(COleDispatchDriver& list, long* index = nullptr)
{
    long added = 0;
    list.InvokeHelper(2, DISPATCH_METHOD, VT_I4, &added, VTS_NONE);
    if (index)
        *index = added;
    return Item(list, added);
}

/// The colour source of a symbol's line: line 19, its paint 2, the paint's colour source 3.
inline COleDispatchDriver LineColors(COleDispatchDriver& symbol)
{
    COleDispatchDriver line = CRenderer::GetObject(symbol, 19);
    COleDispatchDriver paint = CRenderer::GetObject(line, 2);
    return CRenderer::GetObject(paint, 3);
}

/// The colour source of a symbol's fill: fill 18, its colour source 3.
inline COleDispatchDriver FillColors(COleDispatchDriver& symbol)
{
    COleDispatchDriver fill = CRenderer::GetObject(symbol, 18);
    return CRenderer::GetObject(fill, 3);
}

// Colour maps: 11 clears, 7 mode, 1 field, 9 adds (key, colour).
inline void ClearColors(COleDispatchDriver& map)
{
    Call(map, 11);
}

inline long AddColor(COleDispatchDriver& map, double key, long color)
{
    long index = 0;
    map.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_I4, key, static_cast<LONG>(color));
    return index;
}

/// A colour map that holds one colour: cleared, mode, optional field, entry (0.0, colour).
inline void SetColorMap(COleDispatchDriver& map, long mode, const char* field, long color)
{
    ClearColors(map);
    PutLong(map, 7, mode);
    if (field)
        PutText(map, 1, field);
    AddColor(map, 0.0, color);
}

// Size and integer maps: 7 clears, 3 mode, 1 field, 5 adds (key, value).
inline long AddSize(COleDispatchDriver& map, double key, double value)
{
    long index = 0;
    map.InvokeHelper(5, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_R8, key, value);
    return index;
}

inline long AddInteger(COleDispatchDriver& map, double key, long value)
{
    long index = 0;
    map.InvokeHelper(5, DISPATCH_METHOD, VT_I4, &index, VTS_R8 VTS_I4, key, static_cast<LONG>(value));
    return index;
}

inline void SetSizeMap(COleDispatchDriver& map, long mode, const char* field, double value)
{
    Call(map, 7);
    PutLong(map, 3, mode);
    if (field)
        PutText(map, 1, field);
    AddSize(map, 0.0, value);
}

inline void SetIntegerMap(COleDispatchDriver& map, long mode, const char* field, long value)
{
    Call(map, 7);
    PutLong(map, 3, mode);
    if (field)
        PutText(map, 1, field);
    AddInteger(map, 0.0, value);
}

/// A condition: comparison code, field and up to three values.
inline void SetCondition(COleDispatchDriver& condition, long code, const char* field, const COleVariant* first = nullptr,
                         const COleVariant* second = nullptr, const COleVariant* step = nullptr)
{
    PutLong(condition, symbol_dispids::kConditionCode, code);
    if (field)
        PutText(condition, symbol_dispids::kConditionField, field);
    if (first)
        condition.SetProperty(symbol_dispids::kConditionFirst, VT_VARIANT, *first);
    if (second)
        condition.SetProperty(symbol_dispids::kConditionSecond, VT_VARIANT, *second);
    if (step)
        condition.SetProperty(symbol_dispids::kConditionStep, VT_VARIANT, *step);
}

/// The look of a text symbol that PutFont gives back.
struct TextLook
{
    double height = 0.0; ///< display units
    int angle = 0;
    DWORD color = 0;
};

/// Puts an OLE font made of attributes into a text symbol.
inline TextLook PutFont(CRenderer& renderer, COleDispatchDriver& text, const CTextAttributes* attributes)
{
    TextLook look;
    IDispatch* font = nullptr;
    DWORD further1 = 0;
    DWORD further2 = 0;
    renderer.SetTextFont(font, look.height, look.angle, look.color, further1, further2, attributes);
    text.SetProperty(symbol_dispids::kSymbolFont, VT_DISPATCH, font);
    if (font)
        font->Release();
    return look;
}

/// A distance in unit converted into the display length unit: only when there is a display
/// unit, the distance's unit is a map length too, and the two differ.
inline double ConvertSpacing(const CTLengthUnit* display, double length, const CTLengthUnit* unit)
{
    if (!display || unit == nullptr || !unit->isMapLength() || !display->isMapLength() || *unit == *display)
        return length;
    return display->lengthInUnits(unit->lengthInMeters(length));
}

} // namespace symbol_calls
