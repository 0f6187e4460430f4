// Helpers of the renderer tests: a data folder of their own, entity descriptions, and reading
// what the renderer components were given.
#pragma once

#include "platform/com/DispatchDriver.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/gdi/GdiTypes.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace renderer_test {

/// Points the product's data folder at a fresh temporary folder (with "Symbols" in it) for
/// the life of the object.
class ScopedDataFolder
{
public:
    ScopedDataFolder()
    {
        if (const char* old = std::getenv("LITHOSCAPE_DATA_DIR")) {
            m_hadOld = true;
            m_old = old;
        }
        setenv("LITHOSCAPE_DATA_DIR", m_folder.String().c_str(), 1);
        std::filesystem::create_directories(m_folder.Path() / "Symbols");
    }
    ~ScopedDataFolder()
    {
        if (m_hadOld)
            setenv("LITHOSCAPE_DATA_DIR", m_old.c_str(), 1);
        else
            unsetenv("LITHOSCAPE_DATA_DIR");
    }
    const ScopedTempFolder& Folder() const { return m_folder; }
    std::string Symbols() const { return m_folder / "Symbols"; }

private:
    ScopedTempFolder m_folder{"lsrender"};
    bool m_hadOld = false;
    std::string m_old;
};

/// An entity description of a geometry type whose table has the given fields.
inline CEntityDesc MakeEntity(int geometry, const std::vector<std::string>& fields = {})
{
    CEntityDesc entity(0x1000, "Test", "", geometry);
    auto* table = new CTableDesc;
    for (const std::string& field : fields)
        table->AddField(CFieldDesc(field.c_str(), 8, 20));
    entity.SetTableDesc(table);
    return entity;
}

inline CRecordingDispatch* Log(IDispatch* object)
{
    return CRecordingDispatch::FromIDispatch(object);
}

/// A sub-object (kept alive by its parent).
inline IDispatch* Child(IDispatch* parent, DISPID dispid)
{
    COleDispatchDriver driver(parent, FALSE);
    IDispatch* child = nullptr;
    driver.GetProperty(dispid, VT_DISPATCH, &child);
    if (child)
        child->Release();
    return child;
}

/// A path of sub-objects.
inline IDispatch* Path(IDispatch* object, std::initializer_list<DISPID> dispids)
{
    for (DISPID dispid : dispids)
        object = Child(object, dispid);
    return object;
}

/// Item i of a list or collection (method 0).
inline IDispatch* Item(IDispatch* list, long index)
{
    COleDispatchDriver driver(list, FALSE);
    IDispatch* item = nullptr;
    driver.InvokeHelper(0, DISPATCH_METHOD, VT_DISPATCH, &item, VTS_I4, index);
    if (item)
        item->Release();
    return item;
}

/// The value last put into a property.
inline COleVariant Put(IDispatch* object, DISPID dispid)
{
    return Log(object)->GetProperty(dispid);
}

inline long PutLong(IDispatch* object, DISPID dispid)
{
    COleVariant value = Put(object, dispid);
    value.ChangeType(VT_I4);
    return value.lVal;
}

inline bool WasPut(IDispatch* object, DISPID dispid)
{
    for (const auto& call : Log(object)->CallsTo(dispid))
        if (call.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
            return true;
    return false;
}

/// The arguments of every method call of dispid, in order.
inline std::vector<std::vector<COleVariant>> Methods(IDispatch* object, DISPID dispid)
{
    std::vector<std::vector<COleVariant>> calls;
    for (const auto& call : Log(object)->CallsTo(dispid))
        if (call.flags & DISPATCH_METHOD)
            calls.push_back(call.args);
    return calls;
}

/// The arguments of the method calls of addDispid made after the last call of clearDispid.
inline std::vector<std::vector<COleVariant>> MethodsSinceClear(IDispatch* object, DISPID addDispid, DISPID clearDispid)
{
    std::vector<std::vector<COleVariant>> calls;
    for (const auto& call : Log(object)->Calls()) {
        if (!(call.flags & DISPATCH_METHOD))
            continue;
        if (call.dispid == clearDispid)
            calls.clear();
        else if (call.dispid == addDispid)
            calls.push_back(call.args);
    }
    return calls;
}

inline double Number(const COleVariant& value)
{
    COleVariant copy(value);
    copy.ChangeType(VT_R8);
    return copy.dblVal;
}

/// A colour or size map holding one entry: its mode, field and the entry's value.
struct OneEntryMap
{
    long mode = 0;
    CString field;
    double value = 0.0;
    size_t entries = 0;
};

/// Reads a one-entry map; addDispid is 9 for colour maps, 5 for size and integer maps.
inline OneEntryMap ReadMap(IDispatch* map, DISPID modeDispid, DISPID addDispid)
{
    OneEntryMap result;
    result.mode = PutLong(map, modeDispid);
    result.field = Put(map, 1).GetText();
    const auto adds = Methods(map, addDispid);
    result.entries = adds.size();
    if (!adds.empty())
        result.value = Number(adds.back().at(1));
    return result;
}

inline OneEntryMap ColorMap(IDispatch* map)
{
    return ReadMap(map, 7, 9);
}

inline OneEntryMap SizeMap(IDispatch* map)
{
    return ReadMap(map, 3, 5);
}

} // namespace renderer_test
