/*
 * Wraps an out-of-library COM component that holds a map of ESRI layers, turning each member call
 * into one component call plus the conversion of its flags, strings and arrays. The single
 * instance owns the component pointer, which CreateView fills, Shutdown empties, and the other
 * members test or use directly. A layer is named only by the id in its CArcObjectsLayer, so
 * AddLayer has to fill that handle before the per-layer members can do anything with it. Failed
 * HRESULTs become _com_error through Check, while a call that succeeds but answers "no" is, in
 * many members, shown to the user through ReportError. Strings and arrays the component hands out
 * belong to this code and are freed by TakeText and ArrayHolder.
 */
#include "formats/ArcObjectsView.h"

#include "renderers/DRect.h"
#include "formats/ArcObjectsLayerInfo.h"
#include "frame/Utilities.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/mfc/Exception.h"
#include "platform/win/UIService.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/RenderConfig.h"
#include "siblings/kestrane/OVProjectInfo.h"

namespace {

constexpr const char* kCreateFailed = "There was a problem creating the ESRI ArcGIS component: %8.x";
constexpr const char* kCreateError = "There was a problem creating the ESRI ArcGIS component:\n%s";
constexpr const char* kInvalidSource = "The Data Source for the layer %s is invalid.\nThe layer will not be usable.";
constexpr const char* kNoSpatialReference =
    "Unable to set the spatial reference for layer %s.\nThe layer will not be usable.";
constexpr const char* kAddCaption = "Add ESRI ArcGIS Layer";

/// A BSTR answer as text; the string is freed here, once.
CString TakeText(BSTR& text)
{
    // The text is copied before the BSTR is freed. Because the parameter is a reference, the
    // caller's variable is also reset to null and cannot be freed a second time.
    CString result = BSTRToText(text);
    SysFreeString(text);
    text = nullptr;
    return result;
}

/// The low 32 bits of a number the component answers.
int LowInt(LONGLONG value)
{
    // Going through unsigned first cuts the value to 32 bits without sign trouble: 0x100000005
    // gives 5, and 0xFFFFFFFF gives -1.
    return static_cast<int>(static_cast<ULONGLONG>(value) & 0xFFFFFFFFu);
}

VARIANT_BOOL InFlag(bool value)
{
    // Flags go to the component as 0 and 1.
    return value ? 1 : 0;
}

// Compares with exactly VARIANT_TRUE, which is -1, so an answer of 1 reads as false here. Members
// that test against 0 instead accept any other value as yes; switching a member from one test to
// the other changes which answers it accepts.
bool IsTrue(VARIANT_BOOL flag)
{
    return flag == VARIANT_TRUE;
}

/// Destroys an answered array on every path.
struct ArrayHolder
{
    // Ownership starts when the holder is built, so the readers below may return early, as they do
    // on bad bounds or an odd count, without destroying the array themselves. The caller must not
    // touch the array afterwards.
    SAFEARRAY* array = nullptr;
    ~ArrayHolder()
    {
        if (array)
            SafeArrayDestroy(array);
    }
};

// SAFEARRAY dimensions are counted from 1, so this asks for the first one. A null array stops the
// chain before any API call, and the bounds may be used only when the result is true.
bool ArrayBounds(SAFEARRAY* array, LONG& lower, LONG& upper)
{
    return array && SafeArrayGetLBound(array, 1, &lower) == S_OK && SafeArrayGetUBound(array, 1, &upper) == S_OK;
}

CString ElementText(SAFEARRAY* array, LONG index)
{
    BSTR element = nullptr;
    // SafeArrayGetElement allocates a copy of a string element, so TakeText frees that copy while
    // the array keeps its own until it is destroyed. An element that cannot be read becomes an
    // empty text rather than being skipped, which keeps later positions, and so the name and value
    // pairs, aligned.
    if (SafeArrayGetElement(array, &index, &element) != S_OK)
        return CString();
    return TakeText(element);
}

} // namespace

bool ReadStringArray(SAFEARRAY* array, CStringArray& list)
{
    ArrayHolder holder{array};
    LONG lower = 0, upper = -1;
    if (!ArrayBounds(array, lower, upper))
        return false;
    // The upper bound is inclusive. An empty array with bounds 0 and -1 runs no pass and still
    // answers true, so true does not mean that something was added.
    for (LONG i = lower; i <= upper; ++i)
        list.Add(ElementText(array, i));
    return true;
}

bool ReadStringPairs(SAFEARRAY* array, CStringArray& first, CStringArray& second)
{
    ArrayHolder holder{array};
    LONG lower = 0, upper = -1;
    if (!ArrayBounds(array, lower, upper))
        return false;
    // An odd count would leave a name without its value: refuse the array rather than read
    // past its last element.
    const long long count = static_cast<long long>(upper) - lower + 1;
    // Counted in 64 bits, since upper minus lower can exceed a LONG. Bounds 0 and 3 give 4 and
    // pass; bounds 0 and 2 give 3 and are refused before either list is touched.
    if (count % 2 != 0)
        return false;
    // With bounds 0 and 3 the passes are i = 0 and i = 2, reading elements 0 and 1, then 2 and 3.
    // Both lists grow by one per pass, so equal indexes belong together if they started with equal
    // lengths.
    for (LONG i = lower; i < upper; i += 2) {
        first.Add(ElementText(array, i));
        second.Add(ElementText(array, i + 1));
    }
    return true;
}

// --- CArcObjectsHelper ------------------------------------------------------------------------------

bool CArcObjectsHelper::IsArcObjectsError(IUnknown* object)
{
    // Error information is an optional second interface of the same object, so it is asked for on
    // every call. An object without it, or one whose query fails, counts as having no pending
    // error.
    _com_ptr_t<IArcObjectsError> error;
    if (!object || FAILED(error.QueryFrom(object)) || !error)
        return false;
    VARIANT_BOOL pending = VARIANT_FALSE;
    if (FAILED(error->IsErrorPending(&pending)))
        return false;
    return IsTrue(pending);
}

CString CArcObjectsHelper::GetArcObjectsError(IUnknown* object)
{
    // Also accepts null, which lets ReportError pass the component pointer without testing it: the
    // message then carries the fallback text.
    _com_ptr_t<IArcObjectsError> error;
    if (!object || FAILED(error.QueryFrom(object)) || !error)
        return "Unknown ArcObjects Error";
    BSTR text = nullptr;
    if (FAILED(error->GetLastErrorText(&text)))
        return "Unknown ArcObjects Error";
    return TakeText(text);
}

// --- CArcObjectsView: the component -------------------------------------------------------------------

CArcObjectsView& CArcObjectsView::Instance()
{
    // Built on the first call and destroyed with the other statics at process exit. Shutdown lets
    // the component go earlier than that, at a moment the program chooses.
    static CArcObjectsView view;
    return view;
}

CArcObjectsView::~CArcObjectsView() = default;

// Success codes other than S_OK, such as S_FALSE, pass without an exception. No error object is
// attached, so the _com_error carries the HRESULT only; the component's own wording has to be
// fetched through GetArcObjectsError.
void CArcObjectsView::Check(HRESULT hr)
{
    if (FAILED(hr))
        throw _com_error(hr, nullptr, false, IID_IArcObjectsView);
}

void CArcObjectsView::ReportError(const char* caption)
{
    SafeMessageBox(CArcObjectsHelper::GetArcObjectsError(m_pView), caption, MB_ICONEXCLAMATION | MB_OK);
}

bool CArcObjectsView::CreateView()
{
    // Makes repeated calls cheap, so members can call CreateView as their first step without
    // knowing whether the component already exists.
    if (m_pView)
        return true;

    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ArcObjectsView, nullptr, CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void**>(&unknown));
    // OleRun brings the object into its running state before the real interface is asked for. Each
    // step runs only if the one before succeeded, so hr ends up holding the first failure.
    if (SUCCEEDED(hr))
        hr = OleRun(unknown);
    if (SUCCEEDED(hr))
        hr = m_pView.QueryFrom(unknown);
    // The plain pointer has its own reference, taken by CoCreateInstance. It is given back on
    // success and failure alike, leaving m_pView as the holder of the component.
    if (unknown)
        unknown->Release();
    if (FAILED(hr) || !m_pView) {
        m_pView.Release();
        CString text;
        // A query that succeeds but yields no pointer would have a success code to show, so
        // E_NOINTERFACE stands in for it. The code is printed in hexadecimal without a prefix:
        // 0x80040154 appears as 80040154.
        text.Format(kCreateFailed, static_cast<unsigned>(FAILED(hr) ? hr : E_NOINTERFACE));
        SafeMessageBox(text, "Error", MB_ICONHAND | MB_OK);
        return false;
    }

    // Creation errors can be asked for only through the optional error interface. A component that
    // lacks it, or fails to answer, counts as created; only a non-empty text turns the result into
    // failure.
    _com_ptr_t<IArcObjectsError> error;
    if (FAILED(error.QueryFrom(m_pView)) || !error)
        return true;
    BSTR creation = nullptr;
    if (FAILED(error->GetCreationErrorText(&creation)))
        return true;
    const CString problem = TakeText(creation);
    if (problem.IsEmpty())
        return true;
    // A component that could not set itself up is given back, so the next call tries anew.
    error.Release();
    // Both references are dropped before the message box opens. Had the error pointer been kept
    // until the end of the function, it would hold the component alive while the user reads the
    // message.
    m_pView.Release();
    CString text;
    text.Format(kCreateError, static_cast<const char*>(problem));
    SafeMessageBox(text, "Error", MB_ICONHAND | MB_OK);
    return false;
}

_com_ptr_t<IArcObjectsView>& CArcObjectsView::GetView()
{
    // The result of CreateView is ignored because an empty pointer tells the caller the same. What
    // is returned is the member itself, so a kept reference becomes empty when Shutdown runs.
    CreateView();
    return m_pView;
}

void CArcObjectsView::Shutdown()
{
    if (!m_pView)
        return;
    // A COM error during shutdown is shown but does not prevent the release below. Afterwards
    // CreateView can make a new component, and a second Shutdown returns at once.
    try {
        Check(m_pView->Shutdown());
    } catch (const _com_error& error) {
        ShowComErrorMessage(error, "ESRI ArcGIS Shutdown Error");
    }
    m_pView.Release();
}

// --- Layers in the map ------------------------------------------------------------------------------------

bool CArcObjectsView::FinishLayer(const CArcObjectsLayerInfo& info, CArcObjectsLayer& layer, bool checkValid)
{
    // AddLayer asks for this validity test and ReloadLayer does not. It comes before the spatial
    // reference so that a layer with an unusable source is reported for that reason and goes no
    // further.
    if (checkValid) {
        VARIANT_BOOL valid = VARIANT_FALSE;
        _bstr_t none("");
        Check(m_pView->IsLayerValid(layer.WideID(), none.GetBSTR(), &valid));
        if (valid == 0) {
            CString text;
            text.Format(kInvalidSource, static_cast<const char*>(GetLayerName(layer)));
            SafeMessageBox(text, kAddCaption, MB_ICONHAND | MB_OK);
            return false;
        }
    }
    // Zero means the description does not ask for a reference of its own choosing, so nothing is
    // set and the layer is finished.
    if (info.GetUseSpatialReference() == 0)
        return true;
    CString reference = info.GetSpatialReferenceString();
    // Without a stored reference the current display coordinate system is used instead. Only the
    // local copy is filled, so the description stays empty and the next addition or reload takes
    // whatever the display system is then.
    if (reference.IsEmpty()) {
        const CTCoordSys display = COVProjectInfo::DisplayCoordinateSystem();
        if (display.createEBNFString(reference) == 0) {
            CString text;
            text.Format(kNoSpatialReference, static_cast<const char*>(GetLayerName(layer)));
            SafeMessageBox(text, kAddCaption, MB_ICONHAND | MB_OK);
            return false;
        }
    }
    SetLayerSpatialReferenceString(layer, reference);
    return true;
}

bool CArcObjectsView::AddLayer(const CArcObjectsLayerInfo& info, CArcObjectsLayer& layer)
{
    if (!CreateView())
        return false;
    // The description adds itself by calling back into this object, so the component must exist
    // first. The const_cast means the description may be changed although it arrives as const. If
    // FinishLayer then fails, the layer is not taken out of the map here and the handle is not
    // reset: that clean-up is the caller's.
    if (!const_cast<CArcObjectsLayerInfo&>(info).AddToView(this, layer))
        return false;
    return FinishLayer(info, layer, true);
}

bool CArcObjectsView::ReloadLayer(const CArcObjectsLayerInfo& info, CArcObjectsLayer& layer)
{
    if (!CreateView())
        return false;
    if (!const_cast<CArcObjectsLayerInfo&>(info).ReloadLayer(this, layer))
        return false;
    // Validity is not asked again, but the spatial reference is worked out and set anew, so a
    // layer that follows the display system picks up a change made since it was added.
    return FinishLayer(info, layer, false);
}

bool CArcObjectsView::RemoveLayer(const CArcObjectsLayer& layer)
{
    if (!m_pView)
        return false;
    // Every exception ends here as false, so the call can be used in clean-up after a failed
    // addition without a second error replacing the first.
    try {
        VARIANT_BOOL removed = VARIANT_FALSE;
        Check(m_pView->RemoveLayer(layer.WideID(), &removed));
        return removed != 0;
    } catch (...) {
        return false;
    }
}

bool CArcObjectsView::ExportLYR(const CArcObjectsLayer& layer, const char* path)
{
    if (layer.IsUnset())
        return false;
    try {
        VARIANT_BOOL done = VARIANT_FALSE;
        _bstr_t file(path);
        Check(m_pView->ExportLYR(layer.WideID(), file.GetBSTR(), &done));
        if (IsTrue(done))
            return true;
        ReportError("ExportLYR");
        return false;
    } catch (CException* e) {
        // MFC exceptions are thrown as pointers and must be deleted by whoever catches them. A
        // _com_error raised by Check is not a CException, so it passes this handler and reaches
        // the caller.
        e->ReportError();
        e->Delete();
        return false;
    }
}

// --- Drawing ------------------------------------------------------------------------------------------------

void CArcObjectsView::Draw(HDC dc, const RECT* deviceRect, const CDRect& mapRect)
{
    if (!m_pView || !deviceRect)
        return;
    try {
        // The vertical pairs run in opposite senses: device top then bottom, but map bottom then
        // top, because device y grows downwards and map y upwards. A device rectangle of 800 by
        // 600 at the origin is sent as 0, 800, 0, 600. The resolution comes from the render
        // configuration, not from dc.
        Check(m_pView->Draw(reinterpret_cast<LONG_PTR>(dc), deviceRect->left, deviceRect->right, deviceRect->top,
                            deviceRect->bottom, mapRect.Left(), mapRect.Right(), mapRect.Bottom(), mapRect.Top(),
                            g_oRenderConfig.GetDeviceCaps(LOGPIXELSX)));
    } catch (...) {
        // A map that cannot be drawn is missing from the picture.
    }
}

void CArcObjectsView::DrawLayer(HDC dc, const RECT* deviceRect, const CDRect& mapRect, const CArcObjectsLayer& layer)
{
    if (!m_pView || !deviceRect)
        return;
    try {
        // Takes the same arguments in the same order as Draw, with the layer id added last; a
        // change to the rectangle order has to be made in both.
        Check(m_pView->DrawLayer(reinterpret_cast<LONG_PTR>(dc), deviceRect->left, deviceRect->right,
                                 deviceRect->top, deviceRect->bottom, mapRect.Left(), mapRect.Right(), mapRect.Bottom(),
                                 mapRect.Top(), g_oRenderConfig.GetDeviceCaps(LOGPIXELSX), layer.WideID()));
    } catch (...) {
        // A layer that cannot be drawn is missing from the picture.
    }
}

// --- Display settings ---------------------------------------------------------------------------------------

int CArcObjectsView::GetLayerTransparency(const CArcObjectsLayer& layer)
{
    // The 0 returned here looks the same as a real setting of 0, so callers that must tell them
    // apart check the handle first.
    if (layer.IsUnset() || !m_pView)
        return 0;
    LONGLONG value = 0;
    Check(m_pView->GetLayerTransparency(layer.WideID(), &value));
    return LowInt(value);
}

bool CArcObjectsView::IsTransparencyAvaliable(const CArcObjectsLayer& layer)
{
    if (layer.IsUnset() || !m_pView)
        return false;
    VARIANT_BOOL available = VARIANT_FALSE;
    Check(m_pView->IsTransparencyAvaliable(layer.WideID(), &available));
    if (IsTrue(available))
        return true;
    // A "no" can be a plain answer or the result of an error. Only a pending error brings up a
    // message; a layer that simply has no transparency answers false silently.
    if (CArcObjectsHelper::IsArcObjectsError(m_pView))
        ReportError("IsTransparencyAvaliable");
    return false;
}

void CArcObjectsView::SetLayerTransparency(const CArcObjectsLayer& layer, int value)
{
    if (layer.IsUnset() || !m_pView)
        return;
    VARIANT_BOOL done = VARIANT_FALSE;
    // The value is passed on without a range check, and a refusal by the component is shown to the
    // user rather than returned.
    Check(m_pView->SetLayerTransparency(layer.WideID(), static_cast<LONGLONG>(value), &done));
    if (done == 0)
        ReportError("SetLayerTransparency");
}

void CArcObjectsView::GetLayerBrightnessContrast(const CArcObjectsLayer& layer, int* brightness, int* contrast)
{
    if (layer.IsUnset())
        return;
    LONGLONG b = 0, c = 0;
    VARIANT_BOOL done = VARIANT_FALSE;
    Check(m_pView->GetLayerBrightnessContrast(layer.WideID(), &b, &c, &done));
    // Either pointer may be null when only one value is wanted. Both outputs are written before
    // the answer is tested, while an unset layer returns earlier and leaves them as they were, so
    // callers should give them starting values.
    if (brightness)
        *brightness = LowInt(b);
    if (contrast)
        *contrast = LowInt(c);
    if (done == 0)
        ReportError("GetLayerBrightnessContrast");
}

void CArcObjectsView::SetLayerBrightnessContrast(const CArcObjectsLayer& layer, int brightness, int contrast)
{
    if (layer.IsUnset())
        return;
    VARIANT_BOOL done = VARIANT_FALSE;
    // The two settings can only be sent together. To change one, read both with
    // GetLayerBrightnessContrast and send the other back unchanged.
    Check(m_pView->SetLayerBrightnessContrast(layer.WideID(), brightness, contrast, &done));
    if (done == 0)
        ReportError("SetLayerBrightnessContrast");
}

void CArcObjectsView::SetLayerRasterTransparency(const CArcObjectsLayer& layer, bool on, DWORD color)
{
    if (layer.IsUnset() || !m_pView)
        return;
    VARIANT_BOOL done = VARIANT_FALSE;
    // The colour is split into red, green and blue: 0x00336699 is sent as 153, 102, 51. It is sent
    // even when the flag is off.
    Check(m_pView->SetLayerRasterTransparency(layer.WideID(), InFlag(on), color & 0xFF, (color >> 8) & 0xFF,
                                              (color >> 16) & 0xFF, &done));
    if (done == 0)
        ReportError("SetLayerRasterTransparency");
}

bool CArcObjectsView::AreMapTipsAvaliable(const CArcObjectsLayer& layer)
{
    if (layer.IsUnset() || !m_pView)
        return false;
    VARIANT_BOOL available = VARIANT_FALSE;
    Check(m_pView->AreMapTipsAvaliable(layer.WideID(), &available));
    if (IsTrue(available))
        return true;
    // As with transparency, only a pending error is shown; a layer without map tips is an ordinary
    // false.
    if (CArcObjectsHelper::IsArcObjectsError(m_pView))
        ReportError("AreMapTipsAvaliable");
    return false;
}

void CArcObjectsView::SetLayerMapTips(const CArcObjectsLayer& layer, bool on)
{
    if (layer.IsUnset() || !m_pView)
        return;
    VARIANT_BOOL done = VARIANT_FALSE;
    Check(m_pView->SetLayerMapTips(layer.WideID(), InFlag(on), &done));
    if (done == 0)
        ReportError("SetMapTips");
}

bool CArcObjectsView::GetLayerMapTips(const CArcObjectsLayer& layer)
{
    if (layer.IsUnset() || !m_pView)
        return false;
    VARIANT_BOOL on = VARIANT_FALSE;
    Check(m_pView->GetLayerMapTips(layer.WideID(), &on));
    return on != 0;
}

CString CArcObjectsView::GetLayerMapTipText(const CArcObjectsLayer& layer, double x, double y, double tolerance)
{
    if (!m_pView)
        return CString();
    try {
        BSTR text = nullptr;
        Check(m_pView->GetLayerMapTipText(layer.WideID(), x, y, tolerance, &text));
        return TakeText(text);
    } catch (const _com_error&) {
        return CString();
    }
}

CString CArcObjectsView::GetMapTipText(double x, double y, double tolerance)
{
    if (!m_pView)
        return CString();
    BSTR text = nullptr;
    // Asks the map as a whole, so no id is passed. Unlike the version for one layer, a COM error
    // is not caught here and the caller has to handle it.
    Check(m_pView->GetMapTipText(x, y, tolerance, &text));
    return TakeText(text);
}

bool CArcObjectsView::EditLayerFeatureRendering(const CArcObjectsLayer& layer, const char* child, HWND parent,
                                                unsigned int number)
{
    if (layer.IsUnset())
        return false;
    VARIANT_BOOL done = VARIANT_FALSE;
    _bstr_t name(child);
    // The window handle travels as an integer of pointer width, and number is widened with zero
    // bits, so 0xFFFFFFFF arrives as 4294967295 and not as -1. No message follows a false result.
    Check(m_pView->EditLayerFeatureRendering(layer.WideID(), name.GetBSTR(),
                                             static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(parent)),
                                             static_cast<LONGLONG>(static_cast<ULONGLONG>(number)), &done));
    return IsTrue(done);
}

// --- Fields, names, extents, children -----------------------------------------------------------------------

bool CArcObjectsView::GetLayerFields(const CArcObjectsLayer& layer, CStringArray& names, CStringArray& types)
{
    if (layer.IsUnset())
        return false;
    // The lists are cleared only after the handle test: an unset layer leaves the old contents in
    // place, while a later failure leaves them empty.
    names.RemoveAll();
    types.RemoveAll();
    SAFEARRAY* array = nullptr;
    Check(m_pView->GetLayerFields(layer.WideID(), &array));
    return ReadStringPairs(array, names, types);
}

CString CArcObjectsView::GetLayerPrimaryDisplayField(const CArcObjectsLayer& layer)
{
    if (layer.IsUnset())
        return CString();
    BSTR text = nullptr;
    Check(m_pView->GetLayerPrimaryDisplayField(layer.WideID(), &text));
    return TakeText(text);
}

void CArcObjectsView::SetLayerPrimaryDisplayField(const CArcObjectsLayer& layer, const char* field)
{
    // A null or empty name is ignored before any call, so this member cannot be used to clear the
    // display field.
    if (layer.IsUnset() || !field || !*field)
        return;
    VARIANT_BOOL done = VARIANT_FALSE;
    _bstr_t name(field);
    Check(m_pView->SetLayerPrimaryDisplayField(layer.WideID(), name.GetBSTR(), &done));
    if (done == 0)
        ReportError("SetLayerPrimaryDisplayField");
}

bool CArcObjectsView::GetLayerExtents(const CArcObjectsLayer& layer, double& a, double& b, double& c, double& d,
                                      const char* child)
{
    if (layer.IsUnset())
        return false;
    VARIANT_BOOL done = VARIANT_FALSE;
    _bstr_t name(child);
    // The component writes straight into the caller's variables, so their contents count only when
    // the result is true.
    Check(m_pView->GetLayerExtents(layer.WideID(), &a, &b, &c, &d, name.GetBSTR(), &done));
    if (done != 0)
        return true;
    ReportError("GetLayerExtents");
    return false;
}

CString CArcObjectsView::GetLayerName(const CArcObjectsLayer& layer)
{
    if (layer.IsUnset())
        return CString();
    BSTR text = nullptr;
    Check(m_pView->GetLayerName(layer.WideID(), &text));
    return TakeText(text);
}

bool CArcObjectsView::GetLayerChildren(const CArcObjectsLayer& layer, const char* parent, CStringArray& children)
{
    if (layer.IsUnset())
        return false;
    children.RemoveAll();
    SAFEARRAY* array = nullptr;
    _bstr_t name(parent);
    Check(m_pView->GetLayerChildren(layer.WideID(), name.GetBSTR(), &array));
    // A layer without children and an unreadable answer both give false, which lets a caller use
    // the result as the test for a group layer.
    return ReadStringArray(array, children) && children.GetSize() > 0;
}

bool CArcObjectsView::GetChildVisible(const CArcObjectsLayer& layer, const char* child)
{
    if (layer.IsUnset())
        return false;
    VARIANT_BOOL visible = VARIANT_FALSE;
    _bstr_t name(child);
    Check(m_pView->GetChildVisible(layer.WideID(), name.GetBSTR(), &visible));
    return IsTrue(visible);
}

bool CArcObjectsView::SetChildVisible(const CArcObjectsLayer& layer, const char* child, bool visible)
{
    if (layer.IsUnset())
        return false;
    VARIANT_BOOL done = VARIANT_FALSE;
    _bstr_t name(child);
    Check(m_pView->SetChildVisible(layer.WideID(), name.GetBSTR(), InFlag(visible), &done));
    if (IsTrue(done))
        return true;
    // Unlike the query GetChildVisible, a refused change is shown to the user as well as returned.
    ReportError("SetChildVisible");
    return false;
}

bool CArcObjectsView::GetChildValid(const CArcObjectsLayer& layer, const char* child)
{
    if (layer.IsUnset())
        return false;
    VARIANT_BOOL valid = VARIANT_FALSE;
    _bstr_t name(child);
    Check(m_pView->GetChildValid(layer.WideID(), name.GetBSTR(), &valid));
    return IsTrue(valid);
}

bool CArcObjectsView::IsLayerFeatureLayer(const CArcObjectsLayer& layer, const char* child)
{
    if (layer.IsUnset())
        return false;
    VARIANT_BOOL feature = VARIANT_FALSE;
    _bstr_t name(child);
    Check(m_pView->IsLayerFeatureLayer(layer.WideID(), name.GetBSTR(), &feature));
    return IsTrue(feature);
}

CString CArcObjectsView::GetLayerLinearUnitName(const CArcObjectsLayer& layer, const char* child, bool& flag)
{
    if (layer.IsUnset())
        return CString();
    VARIANT_BOOL filled = VARIANT_FALSE;
    BSTR text = nullptr;
    _bstr_t name(child);
    Check(m_pView->GetLayerLinearUnitName(layer.WideID(), name.GetBSTR(), &filled, &text));
    // The flag is raised but never lowered, so the caller has to set it to false before the call
    // to learn anything from it.
    if (filled != 0)
        flag = true;
    return TakeText(text);
}

// --- Identify --------------------------------------------------------------------------------------------------

bool CArcObjectsView::GenerateIdentifyResults(double x1, double y1, double x2, double y2)
{
    // This has to run before the three readers below. They take no coordinates, only names, and so
    // depend on the results the component holds from this search: layer names first, then the
    // features of one layer, then the fields of one feature.
    VARIANT_BOOL done = VARIANT_FALSE;
    Check(m_pView->GenerateIdentifyResults(x1, y1, x2, y2, &done));
    return IsTrue(done);
}

bool CArcObjectsView::GetIdentifyLayerNames(CStringArray& names)
{
    names.RemoveAll();
    SAFEARRAY* array = nullptr;
    Check(m_pView->GetIdentifyLayerNames(&array));
    // An empty answer is true with an empty list, in contrast to GetLayerChildren, so callers
    // check the list's size to see whether anything was found.
    return ReadStringArray(array, names);
}

bool CArcObjectsView::GetIdentifyFeatureNames(CStringArray& names, const CString& layerName)
{
    names.RemoveAll();
    SAFEARRAY* array = nullptr;
    _bstr_t layer(layerName);
    Check(m_pView->GetIdentifyFeatureNames(layer.GetBSTR(), &array));
    return ReadStringArray(array, names);
}

bool CArcObjectsView::GetIdentifyFieldNameValues(CStringArray& names, CStringArray& values, const CString& layerName,
                                                 const CString& featureName)
{
    names.RemoveAll();
    values.RemoveAll();
    SAFEARRAY* array = nullptr;
    _bstr_t layer(layerName), feature(featureName);
    Check(m_pView->GetIdentifyFieldNameValues(layer.GetBSTR(), feature.GetBSTR(), &array));
    return ReadStringPairs(array, names, values) && names.GetSize() == values.GetSize();
}

// --- Spatial references --------------------------------------------------------------------------------------

CString CArcObjectsView::GetMapSpatialReferenceString()
{
    if (!CreateView())
        return CString();
    try {
        BSTR text = nullptr;
        Check(m_pView->GetMapSpatialReferenceString(&text));
        // A COM error also ends as empty text, so a caller cannot tell a failed call from a map
        // that answered with an empty reference.
        return TakeText(text);
    } catch (const _com_error&) {
        return CString();
    }
}

void CArcObjectsView::SetMapSpatialReferenceString(const char* text)
{
    if (!CreateView())
        return;
    try {
        VARIANT_BOOL done = VARIANT_FALSE;
        _bstr_t reference(text);
        Check(m_pView->SetMapSpatialReferenceString(reference.GetBSTR(), &done));
    } catch (CException* e) {
        e->Delete();
    }
}

CString CArcObjectsView::GetLayerSpatialReferenceString(const CArcObjectsLayer& layer)
{
    if (!CreateView())
        return CString();
    try {
        BSTR text = nullptr;
        // The component may have been created just now by CreateView, in which case an id from an
        // earlier component names no layer in it.
        Check(m_pView->GetLayerSpatialReferenceString(layer.WideID(), &text));
        return TakeText(text);
    } catch (const _com_error&) {
        return CString();
    }
}

void CArcObjectsView::SetLayerSpatialReferenceString(const CArcObjectsLayer& layer, const char* text)
{
    if (!CreateView())
        return;
    VARIANT_BOOL done = VARIANT_FALSE;
    _bstr_t reference(text);
    // COM errors are not caught here, in contrast to the matching getter; they travel through
    // FinishLayer to whoever adds or reloads the layer.
    Check(m_pView->SetLayerSpatialReferenceString(layer.WideID(), reference.GetBSTR(), &done));
    if (done == 0)
        ReportError("SetLayerSpatialReferenceString");
}

CString CArcObjectsView::GetWGS84SpatialReferenceString()
{
    if (!CreateView())
        return CString();
    try {
        IUnknown* object = nullptr;
        Check(m_pView->GetWGS84SpatialReference(&object));
        // Passing false adopts the reference the component already counted for the caller instead
        // of adding another, so the object is released exactly once on every way out, including an
        // exception from Check.
        _com_ptr_t<IUnknown> holder(object, false);
        _com_ptr_t<IArcObjectsSpatialReference> reference;
        if (!object || FAILED(reference.QueryFrom(object)) || !reference)
            return CString();
        BSTR text = nullptr;
        Check(reference->GetString(&text));
        return TakeText(text);
    } catch (const _com_error&) {
        return CString();
    }
}
