// The map control's automation objects: the control itself, its Layers collection and its
// tracking layer, each calling the C++ members of CMap1.
#pragma once

#include "platform/mapobjects/MoDispatchObject.h"

class CMap1;

namespace mo {

/// The control as an automation object. The control detaches it when the window object goes;
/// calls after that raise an automation error.
class CMoMapControlObject final : public CMoDispatchObject
{
public:
    explicit CMoMapControlObject(CMap1& map) : m_map(&map) {}
    const char* ClassName() const override { return "Map"; }
    /// The control; throws mo::Error once the control is gone.
    CMap1& Map() const;
    void Detach() { m_map = nullptr; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    CMap1* m_map;
};

/// The Layers collection and the tracking layer of a control; each holds a reference to the
/// control's automation object.
class CMoMapLayersObject final : public CMoDispatchObject
{
public:
    explicit CMoMapLayersObject(CMoMapControlObject* control) : m_control(control, true) {}
    const char* ClassName() const override { return "Layers"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    DispatchRef m_control;
};

class CMoTrackingLayerObject final : public CMoDispatchObject
{
public:
    explicit CMoTrackingLayerObject(CMoMapControlObject* control) : m_control(control, true) {}
    const char* ClassName() const override { return "TrackingLayer"; }

protected:
    const std::vector<MemberName>& Names() const override;
    void Call(DISPID dispid, WORD flags, const Args& args, VARIANT* result) override;

private:
    DispatchRef m_control;
};

} // namespace mo
