// The operations every renderer subclass shares: its own component, created by its ProgID,
// and the common settings addressed to that component by its own DISPIDs.
#include "renderers/AnnotationObjectRenderer.h"
#include "renderers/AnnotationTextRenderer.h"
#include "renderers/ClassBreaksRenderer.h"
#include "renderers/ContourRenderer.h"
#include "renderers/FaultRenderer.h"
#include "renderers/GridRenderer.h"
#include "renderers/SymbolLibraryRenderer.h"
#include "renderers/PostedTextRenderer.h"
#include "renderers/ThematicRenderer.h"

#include "platform/com/DispatchDriver.h"

namespace {

void PutDirectory(COleDispatchDriver& driver, DISPID dispid, CString& directory)
{
    driver.InvokeHelper<void>(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, directory);
}

long CallTransform(COleDispatchDriver& driver, DISPID dispid, LPCSTR s1, LPCSTR s2, LPCSTR s3, LPCSTR d1, LPCSTR d2,
                   LPCSTR d3)
{
    long result = 0;
    driver.InvokeHelper(dispid, DISPATCH_METHOD, VT_I4, &result, VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR,
                        s1, s2, s3, d1, d2, d3);
    return result;
}

} // namespace

// --- CAnnotationObjectRenderer -----------------------------------------------------------------

CAnnotationObjectRenderer::CAnnotationObjectRenderer()
{
    m_nRenderType = 18;
}

CAnnotationObjectRenderer::~CAnnotationObjectRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CAnnotationObjectRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "AnnotationObjectRender.Renderer");
}

void CAnnotationObjectRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CAnnotationObjectRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CAnnotationObjectRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 4, directory);
}

void CAnnotationObjectRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CAnnotationObjectRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(2, VT_I4, static_cast<long>(shapeType));
}

long CAnnotationObjectRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 3, storage1, storage2, storage3, display1, display2, display3);
}

// --- CAnnotationTextRenderer -------------------------------------------------------------------

CAnnotationTextRenderer::CAnnotationTextRenderer()
{
    m_nRenderType = 17;
}

CAnnotationTextRenderer::~CAnnotationTextRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CAnnotationTextRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "AnnotationTextRender.Renderer");
}

void CAnnotationTextRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CAnnotationTextRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CAnnotationTextRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 5, directory);
}

void CAnnotationTextRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CAnnotationTextRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(3, VT_I4, static_cast<long>(shapeType));
}

long CAnnotationTextRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 4, storage1, storage2, storage3, display1, display2, display3);
}

// --- CClassBreaksRenderer ----------------------------------------------------------------------

CClassBreaksRenderer::CClassBreaksRenderer()
{
    m_nRenderType = 9;
}

CClassBreaksRenderer::~CClassBreaksRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CClassBreaksRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "ClassBreaksRender.Renderer");
}

void CClassBreaksRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CClassBreaksRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CClassBreaksRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 6, directory);
}

void CClassBreaksRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CClassBreaksRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(3, VT_I4, static_cast<long>(shapeType));
}

long CClassBreaksRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 5, storage1, storage2, storage3, display1, display2, display3);
}

// --- CContourRenderer --------------------------------------------------------------------------

CContourRenderer::CContourRenderer()
{
    m_nRenderType = 4;
}

CContourRenderer::~CContourRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CContourRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "ContourRender.Renderer");
}

void CContourRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CContourRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CContourRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 8, directory);
}

void CContourRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CContourRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(5, VT_I4, static_cast<long>(shapeType));
}

long CContourRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 7, storage1, storage2, storage3, display1, display2, display3);
}

// --- CFaultRenderer ----------------------------------------------------------------------------

CFaultRenderer::CFaultRenderer(int renderType)
{
    m_nRenderType = renderType;
}

CFaultRenderer::~CFaultRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CFaultRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "FaultRender.Renderer");
}

IDispatch* CFaultRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CFaultRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 11, directory);
}

void CFaultRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CFaultRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(7, VT_I4, static_cast<long>(shapeType));
}

void CFaultRenderer::SetEntityFlag(BOOL flag)
{
    m_Component.SetProperty(9, VT_BOOL, flag);
}

long CFaultRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 10, storage1, storage2, storage3, display1, display2, display3);
}

// --- CGridRenderer -----------------------------------------------------------------------------

CGridRenderer::CGridRenderer()
{
    m_nRenderType = 5;
    m_pDisplayLengthUnit.reset();
}

CGridRenderer::~CGridRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CGridRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "GridRender.Renderer");
}

void CGridRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CGridRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CGridRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 25, directory);
}

void CGridRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CGridRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(24, VT_I4, static_cast<long>(shapeType));
}

// --- CSymbolLibraryRenderer --------------------------------------------------------------------

CSymbolLibraryRenderer::CSymbolLibraryRenderer()
{
    m_nRenderType = 2;
}

CSymbolLibraryRenderer::~CSymbolLibraryRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CSymbolLibraryRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "SymbolLibraryRender.Renderer");
}

void CSymbolLibraryRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CSymbolLibraryRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CSymbolLibraryRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 9, directory);
}

void CSymbolLibraryRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CSymbolLibraryRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(6, VT_I4, static_cast<long>(shapeType));
}

void CSymbolLibraryRenderer::SetEntityFlag(BOOL flag)
{
    m_Component.SetProperty(7, VT_BOOL, flag);
}

long CSymbolLibraryRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 8, storage1, storage2, storage3, display1, display2, display3);
}

// --- CPostedTextRenderer -----------------------------------------------------------------------

CPostedTextRenderer::CPostedTextRenderer()
{
    m_nRenderType = 12;
}

CPostedTextRenderer::~CPostedTextRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CPostedTextRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "PostedTextRender.Renderer");
}

void CPostedTextRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CPostedTextRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CPostedTextRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 6, directory);
}

void CPostedTextRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CPostedTextRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(4, VT_I4, static_cast<long>(shapeType));
}

long CPostedTextRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 5, storage1, storage2, storage3, display1, display2, display3);
}

// --- CThematicRenderer -------------------------------------------------------------------------

CThematicRenderer::CThematicRenderer()
{
    m_nRenderType = 16;
}

CThematicRenderer::~CThematicRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CThematicRenderer::CreateInterface()
{
    return CreateComponent(m_Component, "ThematicRender.Renderer");
}

void CThematicRenderer::AttachInterface(IDispatch* component)
{
    ReleaseComponent(m_Component);
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CThematicRenderer::GetInterface()
{
    return m_Component.m_lpDispatch;
}

void CThematicRenderer::SetDataDirectory(CString& directory)
{
    PutDirectory(m_Component, 8, directory);
}

void CThematicRenderer::SetRenderType()
{
    m_Component.SetProperty(1, VT_I2, static_cast<short>(m_nRenderType));
}

void CThematicRenderer::SetShapeType(int shapeType)
{
    m_Component.SetProperty(5, VT_I4, static_cast<long>(shapeType));
}

long CThematicRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1, LPCSTR display2,
                               LPCSTR display3)
{
    return CallTransform(m_Component, 7, storage1, storage2, storage3, display1, display2, display3);
}
