// CComponentRenderer: the operations every renderer subclass shares: its own component, created
// by its ProgID, and the common settings addressed to that component by its own DISPIDs.
#include "renderers/Renderer.h"

#include "platform/com/DispatchDriver.h"

namespace {

// Marks an operation for which the component has no DISPID; the entity flag and the render
// transform then go to the base class.
constexpr DISPID kNone = DISPID_UNKNOWN;
// The render type has the same DISPID for every component, so it is not part of Members.
constexpr DISPID kRenderType = 1;

} // namespace

CComponentRenderer::CComponentRenderer(int renderType, const Members& members) : m_Members(members)
{
    m_nRenderType = renderType;
}

CComponentRenderer::~CComponentRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CComponentRenderer::CreateInterface()
{
    return CreateComponent(m_Component, m_Members.progId);
}

void CComponentRenderer::AttachInterface(IDispatch* component)
{
    // The held component has to go before the new pointer overwrites it. FALSE turns off the
    // driver's automatic release of the attached pointer.
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CComponentRenderer::GetInterface()
{
    // The pointer is lent without an added reference, so a caller that keeps it must add its own.
    return m_Component.m_lpDispatch;
}

void CComponentRenderer::SetDataDirectory(CString& directory)
{
    m_Component.InvokeHelper<void>(m_Members.dataDirectory, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, directory);
}

void CComponentRenderer::SetRenderType()
{
    // The component takes a 16-bit value here, hence the narrowing to short to match VT_I2.
    m_Component.SetProperty(kRenderType, VT_I2, static_cast<short>(m_nRenderType));
}

void CComponentRenderer::SetEntityFlag(BOOL flag)
{
    if (m_Members.entityFlag == kNone)
        CRenderer::SetEntityFlag(flag);
    else
        m_Component.SetProperty(m_Members.entityFlag, VT_BOOL, flag);
}

void CComponentRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(m_Members.shapeType, VT_I4, static_cast<long>(shapeType));
}

long CComponentRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1,
                                            LPCSTR display2, LPCSTR display3)
{
    if (m_Members.renderTransform == kNone)
        return CRenderer::SetRenderTransform(storage1, storage2, storage3, display1, display2, display3);
    // Starts at 0, so a call that writes no result reports 0. The six strings go in the order
    // storage, then display.
    long result = 0;
    m_Component.InvokeHelper(m_Members.renderTransform, DISPATCH_METHOD, VT_I4, &result,
                             VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR, storage1, storage2, storage3,
                             display1, display2, display3);
    return result;
}
