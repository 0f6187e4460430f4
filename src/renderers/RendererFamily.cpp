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
#include "siblings/entivel/EntivelTypes.h"

#include <memory>

namespace {

// Marks a member that a component does not offer. SetEntityFlag and SetRenderTransform test for it
// and fall back to CRenderer; the data directory and the shape code are sent without such a test,
// so every row below must give real DISPIDs for those two.
constexpr DISPID kNone = DISPID_UNKNOWN;
// One number serves the whole family, which is why the rows below have no column for it.
constexpr DISPID kRenderType = 1;

// The components of the family: ProgID, then the DISPIDs of the data directory, the shape code,
// the render transform and the entity flag.
constexpr CComponentRenderer::Members kAnnotationObject{"AnnotationObjectRender.Renderer", 4, 2, 3, kNone};
constexpr CComponentRenderer::Members kAnnotationText{"AnnotationTextRender.Renderer", 5, 3, 4, kNone};
constexpr CComponentRenderer::Members kClassBreaks{"ClassBreaksRender.Renderer", 6, 3, 5, kNone};
constexpr CComponentRenderer::Members kContour{"ContourRender.Renderer", 8, 5, 7, kNone};
// With the symbol library, one of the two rows that carry an entity flag: SetEntityFlag puts
// property 9 here, while for kContour, whose last column is kNone, it ends in
// CRenderer::SetEntityFlag.
constexpr CComponentRenderer::Members kFault{"FaultRender.Renderer", 11, 7, 10, 9};
// The one row without a render transform, so a grid's SetRenderTransform is answered by CRenderer.
constexpr CComponentRenderer::Members kGrid{"GridRender.Renderer", 25, 24, kNone, kNone};
constexpr CComponentRenderer::Members kSymbolLibrary{"SymbolLibraryRender.Renderer", 9, 6, 8, 7};
constexpr CComponentRenderer::Members kPostedText{"PostedTextRender.Renderer", 6, 4, 5, kNone};
constexpr CComponentRenderer::Members kThematic{"ThematicRender.Renderer", 8, 5, 7, kNone};

} // namespace

// --- CComponentRenderer ------------------------------------------------------------------------

CComponentRenderer::CComponentRenderer(int renderType, const Members& members) : m_Members(members)
{
    // Only stored here. The component does not exist until CreateInterface or AttachInterface
    // supplies it, and it learns the type when SetRenderType is called.
    m_nRenderType = renderType;
}

CComponentRenderer::~CComponentRenderer()
{
    ReleaseComponent(m_Component);
}

BOOL CComponentRenderer::CreateInterface()
{
    // The ProgID from the member row is all that tells one component from another here; the caller
    // must check the result before using the setters, since they all go through m_Component.
    return CreateComponent(m_Component, m_Members.progId);
}

void CComponentRenderer::AttachInterface(IDispatch* component)
{
    // Lets go of the component held so far before the driver takes another pointer.
    ReleaseComponent(m_Component);
    // FALSE turns automatic release off: the driver only borrows the pointer, so whoever passed it
    // in keeps the reference and must hold it for as long as this renderer uses it.
    m_Component.AttachDispatch(component, FALSE);
}

IDispatch* CComponentRenderer::GetInterface()
{
    // Hands out the raw pointer without adding a reference. Callers must not release it;
    // SetDefaultSymbol, for one, wraps it in a driver with automatic release off.
    return m_Component.m_lpDispatch;
}

void CComponentRenderer::SetDataDirectory(CString& directory)
{
    m_Component.InvokeHelper<void>(m_Members.dataDirectory, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, directory);
}

void CComponentRenderer::SetRenderType()
{
    // The property is a 16-bit integer, so the type is narrowed; the literal types passed by the
    // constructors below, up to 18, fit easily.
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
    // Tells the component only. m_nShapeType, which CopyClassBreaks and SetDefaultSpectrum read,
    // is not changed here.
    m_Component.SetProperty(m_Members.shapeType, VT_I4, static_cast<long>(shapeType));
}

long CComponentRenderer::SetRenderTransform(LPCSTR storage1, LPCSTR storage2, LPCSTR storage3, LPCSTR display1,
                                            LPCSTR display2, LPCSTR display3)
{
    if (m_Members.renderTransform == kNone)
        return CRenderer::SetRenderTransform(storage1, storage2, storage3, display1, display2, display3);
    long result = 0;
    // Six strings go in the order of the parameters, the three storage ones before the three
    // display ones, and the VTS list must keep one entry for each argument because the call is
    // variadic.
    m_Component.InvokeHelper(m_Members.renderTransform, DISPATCH_METHOD, VT_I4, &result,
                             VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR, storage1, storage2, storage3,
                             display1, display2, display3);
    return result;
}

// --- The family ---------------------------------------------------------------------------------

CAnnotationObjectRenderer::CAnnotationObjectRenderer() : CComponentRenderer(18, kAnnotationObject) {}

CAnnotationTextRenderer::CAnnotationTextRenderer() : CComponentRenderer(17, kAnnotationText) {}

CClassBreaksRenderer::CClassBreaksRenderer() : CComponentRenderer(9, kClassBreaks) {}

CContourRenderer::CContourRenderer() : CComponentRenderer(4, kContour) {}

// Takes its type from the caller because one class serves two registered types, mpRenderFault and
// mpRenderFaultPolygon, over the same component.
CFaultRenderer::CFaultRenderer(int renderType) : CComponentRenderer(renderType, kFault) {}

void CFaultRenderer::AttachInterface(IDispatch* component)
{
    // The fault renderer keeps the base's attachment, to the base driver.
    CRenderer::AttachInterface(component);
}

CGridRenderer::CGridRenderer() : CComponentRenderer(5, kGrid)
{
    m_pDisplayLengthUnit.reset();
}

CSymbolLibraryRenderer::CSymbolLibraryRenderer() : CComponentRenderer(2, kSymbolLibrary) {}

CPostedTextRenderer::CPostedTextRenderer() : CComponentRenderer(12, kPostedText) {}

CThematicRenderer::CThematicRenderer() : CComponentRenderer(16, kThematic) {}

namespace {

// The sheets make the renderers of the family through the registry of renderer classes, as
// they make the pie renderers.
template <class Renderer>
void RegisterFamilyMember(mpRenderType type)
{
    // The registry gets a factory, not an instance, so each request makes a new renderer owned by
    // the caller. This form needs a default constructor.
    CRenderer::RegisterRendererClass(type, [] { return std::make_unique<Renderer>(); });
}

// Exists for its side effect: the lambda runs once during static initialisation, before main.
// RegisterRendererClass must therefore work at that stage, whatever the order in which other files
// are initialised.
const bool g_bFamilyRegistered = [] {
    RegisterFamilyMember<CContourRenderer>(mpRenderContour);
    // The fault types cannot use RegisterFamilyMember, as the constructor needs to be told which
    // of the two it is; each lambda fixes its own.
    CRenderer::RegisterRendererClass(mpRenderFault, [] { return std::make_unique<CFaultRenderer>(mpRenderFault); });
    CRenderer::RegisterRendererClass(mpRenderFaultPolygon,
                                     [] { return std::make_unique<CFaultRenderer>(mpRenderFaultPolygon); });
    RegisterFamilyMember<CClassBreaksRenderer>(mpRenderClassBreaks);
    RegisterFamilyMember<CPostedTextRenderer>(mpRenderPostText);
    RegisterFamilyMember<CThematicRenderer>(mpRenderThematic);
    RegisterFamilyMember<CAnnotationTextRenderer>(mpRenderAnnotationText);
    return true;
}();

} // namespace
