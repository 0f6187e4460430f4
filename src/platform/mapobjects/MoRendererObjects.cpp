// Automation objects of the map-object renderers.
#include "platform/mapobjects/MoRendererObjects.h"

#include <cstring>

namespace mo {

// ---------------------------------------------------------------------------
// GroupRenderer
// ---------------------------------------------------------------------------
const std::vector<MemberName>& CMoGroupRendererObject::Names() const
{
    static const std::vector<MemberName> names = {
        {"DrawBackground", 1}, {"Count", 2}, {"Add", 3}, {"Remove", 4}, {"Renderer", 5}};
    return names;
}

// Members are addressed by their position in m_members, so an index handed out by Add holds only
// until a member before it is removed.
void CMoGroupRendererObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    switch (dispid) {
    case 1:
        if (IsPut(flags))
            m_drawBackground = args.PutBool();
        else
            ReturnBool(result, m_drawBackground);
        return;
    case 2:
        ReturnShort(result, static_cast<short>(m_members.size()));
        return;
    case 3: {
        args.Expect(1, 1);
        IDispatch* renderer = args.Object(0);
        // Refusing null here keeps Add from storing an empty member that Renderer would later hand
        // out.
        if (!renderer)
            throw Error(kErrInvalidArg, "GroupRenderer.Add: no renderer");
        m_members.emplace_back(renderer, true);
        // The new member is the last one, so its index is the size less one: the first Add answers
        // 0, the second 1.
        ReturnShort(result, static_cast<short>(m_members.size() - 1));
        return;
    }
    case 4: {
        args.Expect(1, 1);
        const long index = args.Long(0);
        if (index < 0 || static_cast<size_t>(index) >= m_members.size())
            throw Error(kErrBadIndex, "GroupRenderer.Remove: index " + std::to_string(index) + " out of range");
        // Later members move down by one: after Remove(0) the renderer that was at index 2 is
        // found at index 1.
        m_members.erase(m_members.begin() + index);
        return;
    }
    // DISPID 0 is Automation's default member (DISPID_VALUE), so indexing the group itself gives
    // the same answer as Renderer(index).
    case 0:
    case 5: {
        args.Expect(1, 1);
        const long index = args.Long(0);
        if (index < 0 || static_cast<size_t>(index) >= m_members.size())
            throw Error(kErrBadIndex, "GroupRenderer.Renderer: index " + std::to_string(index) + " out of range");
        ReturnObject(result, m_members[static_cast<size_t>(index)].Get());
        return;
    }
    default:
        NoMember();
    }
}

// ---------------------------------------------------------------------------
// Property holders
// ---------------------------------------------------------------------------
CMoPropertyBagObject::CMoPropertyBagObject(const char* className, std::vector<MemberName> names,
                                           std::vector<ObjectProperty> objects)
    : m_className(className), m_names(std::move(names)), m_objects(std::move(objects))
{
}

CMoPropertyBagObject::~CMoPropertyBagObject()
{
    // The map does not release what its VARIANTs hold, so each one is cleared by hand; this frees
    // strings and drops the references to nested objects.
    for (auto& entry : m_values)
        VariantClear(&entry.second);
}

// The lookup uses find, so asking for a value that was never put adds no entry, and no nested
// object is made here as Call does. The caller gets its own copy and has to clear it with
// VariantClear.
VARIANT CMoPropertyBagObject::Property(DISPID dispid, long index) const
{
    VARIANT copy;
    VariantInit(&copy);
    auto it = m_values.find({dispid, index});
    if (it != m_values.end())
        VariantCopy(&copy, &it->second);
    return copy;
}

// Values are kept under the pair of DISPID and index, without a look at the member table. A put
// overwrites the slot; a get answers what is there, and for an object property makes the nested
// object first when the slot is missing.
void CMoPropertyBagObject::Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result)
{
    args.Expect(0, 1);
    // -1 stands for "no index", the same default as in Property(). Field is thus kept under {1,
    // -1} and Symbol(2) of a value-map renderer under {5, 2}.
    const long index = args.Count() == 1 ? args.Long(0) : -1;
    const auto key = std::make_pair(dispid, index);
    if (IsPut(flags)) {
        VARIANT& slot = m_values[key];
        // operator[] gives a new slot zeroed, which is VT_EMPTY, so VariantCopyInd has a valid
        // target to clear. It also follows VT_BYREF, so the slot keeps the value itself and not a
        // pointer into the caller's variable.
        VariantCopyInd(&slot, &args.PutValue());
        return;
    }
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        // Each index gets its own nested object: reading Symbol(0) and Symbol(1) makes two. A
        // value put earlier is found above and stops this step.
        for (const ObjectProperty& object : m_objects) {
            if (object.dispid == dispid) {
                IDispatch* nested = Create(std::string("MapObjects2.") + object.className);
                VARIANT& slot = m_values[key];
                VariantInit(&slot);
                slot.vt = VT_DISPATCH;
                // The reference that comes from Create passes to the slot without an AddRef; the
                // destructor's VariantClear gives it back.
                slot.pdispVal = nested;
                it = m_values.find(key);
                break;
            }
        }
    }
    // This test stands after the making of the nested object, so a call that wants no result still
    // creates it.
    if (!result)
        return;
    VariantClear(result);
    // The copy adds a reference for an object, so the caller and the slot each hold one and later
    // reads give the same object.
    if (it != m_values.end())
        VariantCopy(result, &it->second);
}

// The three renderers name their object properties in the last list, by DISPID and class name.
// Call puts "MapObjects2." before that class name and comes back here, so a class named there
// needs a branch in this method. Symbol and TextSymbol list none, which ends the nesting.
IDispatch* CMoPropertyBagObject::Create(const std::string& progId)
{
    if (progId == "MapObjects2.ValueMapRenderer")
        return new CMoPropertyBagObject("ValueMapRenderer",
                                        {{"Field", 1}, {"UseDefault", 2}, {"Value", 4}, {"Symbol", 5},
                                         {"DefaultSymbol", 6}, {"ValueCount", 7}, {"SymbolType", 8}},
                                        {{6, "Symbol"}, {5, "Symbol"}});
    if (progId == "MapObjects2.LabelRenderer")
        return new CMoPropertyBagObject("LabelRenderer",
                                        {{"Field", 1}, {"AllowDuplicates", 2}, {"SymbolField", 3}, {"XOffsetField", 4},
                                         {"YOffsetField", 5}, {"RotationField", 6}, {"FittedField", 7},
                                         {"HeightField", 8}, {"DrawBackground", 9}, {"SymbolCount", 16},
                                         {"Symbol", 17}},
                                        {{17, "TextSymbol"}});
    if (progId == "MapObjects2.ClassBreaksRenderer")
        return new CMoPropertyBagObject("ClassBreaksRenderer", {{"Field", 1}, {"BreakCount", 2}, {"Break", 3}, {"Symbol", 4}},
                                        {{4, "Symbol"}});
    if (progId == "MapObjects2.Symbol")
        return new CMoPropertyBagObject("Symbol",
                                        {{"Color", 1}, {"SymbolType", 2}, {"OutlineColor", 3}, {"Outline", 4},
                                         {"CharacterIndex", 5}, {"Size", 6}, {"Style", 7}, {"Font", 8},
                                         {"Rotation", 9}, {"CenterOnAscent", 10}, {"Custom", 11}},
                                        {});
    if (progId == "MapObjects2.TextSymbol")
        return new CMoPropertyBagObject("TextSymbol",
                                        {{"Color", 1}, {"Font", 2}, {"Height", 3}, {"Rotation", 4}, {"Fitted", 5},
                                         {"HorizontalAlignment", 6}, {"VerticalAlignment", 7}},
                                        {});
    return nullptr;
}

} // namespace mo
