// Automation objects of the map-object renderers that the library puts into a layer: the
// GroupRenderer and the renderer and symbol objects that only hold their properties.
#pragma once

#include "platform/mapobjects/MoDispatchObject.h"

#include <map>
#include <utility>
#include <vector>

namespace mo {

/// "MapObjects2.GroupRenderer": 1 DrawBackground, 2 Count (short), 3 Add(renderer) giving
/// its index (short), 4 Remove(index), 5 Renderer(index).
class CMoGroupRendererObject final : public CMoDispatchObject
{
public:
    const char* ClassName() const override { return "GroupRenderer"; }
    /// The members in order (for tests and for drawing).
    const std::vector<DispatchRef>& Members() const { return m_members; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    std::vector<DispatchRef> m_members;
    bool m_drawBackground = true;
};

/// A renderer or symbol object that keeps every property put into it and answers it back;
/// a property never put reads as VT_EMPTY. Indexed properties keep one value per index.
/// Properties listed as object properties hand out a nested property holder made on first
/// read ("DefaultSymbol" of a value-map renderer, "Symbol(i)" of a label renderer).
class CMoPropertyBagObject final : public CMoDispatchObject
{
public:
    struct ObjectProperty
    {
        DISPID dispid;
        const char* className;
    };
    CMoPropertyBagObject(const char* className, std::vector<MemberName> names, std::vector<ObjectProperty> objects);
    ~CMoPropertyBagObject() override;
    const char* ClassName() const override { return m_className; }
    /// The value put under a DISPID (and index); VT_EMPTY when none.
    VARIANT Property(DISPID dispid, long index = -1) const;

    /// The renderer and symbol objects by ProgID ("MapObjects2.ValueMapRenderer",
    /// "MapObjects2.LabelRenderer", "MapObjects2.Symbol", "MapObjects2.TextSymbol" ...);
    /// null for other names. The caller owns the reference.
    [[nodiscard]] static IDispatch* Create(const std::string& progId);

protected:
    const std::vector<MemberName>& Names() const override { return m_names; }
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    const char* m_className;
    std::vector<MemberName> m_names;
    std::vector<ObjectProperty> m_objects;
    std::map<std::pair<DISPID, long>, VARIANT> m_values;
};

} // namespace mo
