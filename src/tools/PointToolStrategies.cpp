#include "tools/PointToolStrategies.h"

CPTSMVEntities::CPTSMVEntities(CMapDisplay* display, WORD type, UINT radius)
    : CPTSRadius(type, radius), m_pDisplay(display)
{
    SetActive(true);
}

void CPTSMVEntities::ResetCurrentPointStatus()
{
    CPTSRadius::ResetCurrentPointStatus();
    m_dwIndex = static_cast<DWORD>(-1);
}

CPTSMVSelEntity::CPTSMVSelEntity(CMapDisplay* display, WORD type, UINT radius) : CPTSMVEntities(display, type, radius)
{
}

void CPTSMVSelEntity::Init()
{
    CPTSMVEntities::Init();
    SetActive(true);
}

CPTSMVUnSelEntity::CPTSMVUnSelEntity(CMapDisplay* display, WORD type, UINT radius)
    : CPTSMVSelEntity(display, type, radius)
{
}

bool CPTSMVSnap::GetActive() const
{
    return GetSnapMode() != snapOff && HasTargets();
}

CPTSMVMapPoints::CPTSMVMapPoints(CMapDisplay* display, WORD type) : CPointToolStrategy(type), m_pDisplay(display)
{
    SetActive(true);
}

void CPTSMVMapPoints::Init()
{
    CPointToolStrategy::Init();
    SetActive(true);
    m_dValue = 0.0;
}
