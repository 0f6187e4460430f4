/*
 * Edits an XML document of layers, parameter sets, URLs and parameters through a main dialog and
 * three small input dialogs. The chosen layer fills the set box, and the chosen set fills the URL
 * field and the parameter list, so a change at one level must refill those below it. Edits go
 * straight into the document in memory and raise m_bChanged; OnSave writes the file and clears the
 * flag. The dialog owns the layer objects, while the sets sit in a list reached through a pointer,
 * and both boxes keep raw object pointers as item data.
 */
#include "layerdocs/LayerXMLEditDlg.h"

#include "formats/ArcObjectsView.h"
#include "frame/Edition.h"
#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "frame/Utilities.h"
#include "layerdocs/XMLDocument.h"
#include "platform/com/ComError.h"
#include "platform/win/Messages.h"
#include "platform/win/UIService.h"

#include <mutex>
#include <utility>

namespace {

// Shared by the labels and the group frame, which no code here looks up by id.
constexpr UINT kStaticId = 0xFFFF;

/// The names of the layers the view's last identify found; false when there is no view, no
/// component (none is made for this), no list or the component failed.
bool IdentifyLayerNames(CArcObjectsView* view, CStringArray& names)
{
    if (!view || !view->HasView())
        return false;
    try {
        return view->GetIdentifyLayerNames(names);
    } catch (const _com_error&) {
        // Names gathered before the failure are dropped, so a false result comes with an empty
        // list.
        names.RemoveAll();
        return false;
    }
}
// The width Windows gives a vertical scroll bar by default (SM_CXVSCROLL).
constexpr int kVerticalScrollBarWidth = 17;
// The longest text read back from a row of the parameter list.
constexpr int kMaxColumnText = 1024;
// CBS_DROPDOWN gives the boxes an edit field, which is what lets names be typed as well as picked.
constexpr DWORD kComboExStyle = CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP;

using dlgtemplate::At;
using dlgtemplate::Control;
using dlgtemplate::Dialog;

DialogControlTemplate XmlEditLabel(const char* text, int x, int y, int width = 80)
{
    return Control(kStaticId, "STATIC", text, 0, At(x, y, width, 8));
}

DialogControlTemplate XmlEditButton(UINT id, const char* text, int x, int y, int width = 50, bool isDefault = false)
{
    return Control(id, "BUTTON", text, (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, At(x, y, width, 14));
}

// Builds the four dialog templates in code and registers each under its id. The control ids used
// here must match those in the DoDataExchange methods and message handlers below.
void RegisterXmlEditTemplate()
{
    const HINSTANCE module = GetLithoscapeModuleHandle();

    DialogTemplate editor = Dialog("Edit Layers Paremeter Sets", 356, 266);
    editor.controls = {
        XmlEditLabel("Layers:", 23, 11),
        Control(IDC_XML_LAYERS, "ComboBoxEx32", "", kComboExStyle, At(22, 24, 201, 195)),
        XmlEditButton(IDC_XML_NEW_LAYER, "New", 236, 23),
        XmlEditButton(IDC_XML_DELETE_LAYER, "Delete", 291, 23),
        XmlEditLabel("Parameter Sets:", 23, 40),
        Control(IDC_XML_SETS, "ComboBoxEx32", "", kComboExStyle, At(22, 50, 202, 166)),
        XmlEditButton(IDC_XML_NEW_SET, "New", 236, 49),
        XmlEditButton(IDC_XML_DELETE_SET, "Delete", 292, 49),
        Control(kStaticId, "BUTTON", "", BS_GROUPBOX, At(7, 65, 342, 163)),
        XmlEditLabel("URL:", 23, 74),
        Control(IDC_XML_URL, "EDIT", "", WS_BORDER | WS_TABSTOP, At(22, 84, 319, 14)),
        XmlEditLabel("Parameters:", 23, 106),
        Control(IDC_XML_PARAMETERS, "SysListView32", "", LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP,
            At(23, 118, 202, 100)),
        XmlEditButton(IDC_XML_NEW_PARAMETER, "New", 236, 124),
        XmlEditButton(IDC_XML_DELETE_PARAMETER, "Delete", 290, 124),
        XmlEditButton(IDC_XML_EDIT_PARAMETER, "Edit Selected Parameters", 236, 141, 104),
        XmlEditButton(IDC_XML_SAVE, "Save", 182, 234),
        XmlEditButton(IDOK, "Close", 236, 234, 50, true),
        XmlEditButton(IDC_XML_HELP, "Help", 292, 234),
    };
    AfxRegisterDialogTemplate(module, IDD_LAYER_XML_EDIT, std::move(editor));

    DialogTemplate newLayer = Dialog("New Layer", 262, 68);
    // The layer box id is the same as in the editor; each dialog looks it up among its own
    // controls, so the two do not clash.
    newLayer.controls = {
        XmlEditLabel("New Layer:", 18, 11),
        Control(IDC_XML_LAYERS, "ComboBoxEx32", "", kComboExStyle, At(17, 21, 235, 179)),
        XmlEditButton(IDOK, "OK", 150, 40, 50, true),
        XmlEditButton(IDCANCEL, "Cancel", 201, 40),
    };
    AfxRegisterDialogTemplate(module, IDD_NEW_LAYER, std::move(newLayer));

    DialogTemplate newSet = Dialog("New Set", 296, 74);
    newSet.controls = {
        XmlEditLabel("New Parameter Set:", 22, 11),
        Control(IDC_NEW_SET_NAME, "EDIT", "", WS_BORDER | WS_TABSTOP, At(21, 23, 254, 14)),
        XmlEditButton(IDOK, "OK", 95, 47, 50, true),
        XmlEditButton(IDCANCEL, "Cancel", 151, 47),
    };
    AfxRegisterDialogTemplate(module, IDD_NEW_PARAMETER_SET, std::move(newSet));

    DialogTemplate parameters = Dialog("Set Parameters", 274, 57);
    parameters.controls = {
        XmlEditLabel("ID:", 12, 9, 12),
        Control(IDC_PARAMETER_ID, "ComboBoxEx32", "", kComboExStyle, At(27, 7, 101, 258)),
        XmlEditLabel("Value:", 133, 9, 22),
        Control(IDC_PARAMETER_VALUE, "ComboBoxEx32", "", kComboExStyle, At(156, 7, 101, 230)),
        XmlEditButton(IDOK, "OK", 86, 28, 50, true),
        XmlEditButton(IDCANCEL, "Cancel", 138, 28),
    };
    AfxRegisterDialogTemplate(module, IDD_SET_PARAMETERS, std::move(parameters));
}

// The templates are part of the library's resources from the moment it is loaded.
const bool s_xmlEditTemplatesRegistered = (RegisterLayerXMLEditTemplates(), true);

// Reads the text in the box's edit field, which may be a newly typed name that differs from the
// selected item.
CString BoxText(const CWnd& box)
{
    CString text;
    box.GetWindowText(text);
    return text;
}

} // namespace

// Called both by the static initializer above and by each dialog constructor. The once flag makes
// the first call register the templates and the rest do nothing, so a dialog built before that
// initializer has run still finds them.
void RegisterLayerXMLEditTemplates()
{
    static std::once_flag once;
    std::call_once(once, RegisterXmlEditTemplate);
}

// --- CLayerXMLEditDlg -----------------------------------------------------------------------------

CLayerXMLEditDlg::CLayerXMLEditDlg(CWnd* parent) : CDialog(IDD_LAYER_XML_EDIT, parent)
{
    RegisterLayerXMLEditTemplates();
    // The lambda captures this, so the mapping is tied to the lifetime of the dialog object.
    MapMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        return header ? OnNotify(*header) : 0;
    });
}

CLayerXMLEditDlg::~CLayerXMLEditDlg()
{
    // The window goes first because its boxes hold pointers to the layers that DeleteLayers frees.
    if (m_hWnd)
        DestroyWindow();
    DeleteLayers();
}

INT_PTR CLayerXMLEditDlg::DoModal()
{
    // Checked before any window is made; the caller gets IDCANCEL, as if the user had backed out.
    if (!Edition::HasXmlLayerEditor()) {
        SafeMessageBox("This edition of the library has no XML layer editor.", "Edit Layer Parameters",
                       MB_OK | MB_ICONEXCLAMATION);
        return IDCANCEL;
    }
    CLithoscapeDLLState resources;
    return CDialog::DoModal();
}

void CLayerXMLEditDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_XML_LAYERS, m_LayerBox);
    DDX_Control(pDX, IDC_XML_SETS, m_SetBox);
    DDX_Control(pDX, IDC_XML_PARAMETERS, m_List);
    DDX_Text(pDX, IDC_XML_URL, m_strUrl);
}

BOOL CLayerXMLEditDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_bChanged = false;
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    RECT client{};
    m_List.GetClientRect(&client);
    const int width = client.right - client.left;
    // Leaves room for a vertical scroll bar: a client width of 200 gives columns of 83 and 100,
    // and the 17 left over keep a horizontal bar from being needed.
    m_List.InsertColumn(0, "ID", LVCFMT_LEFT, width / 2 - kVerticalScrollBarWidth);
    m_List.InsertColumn(1, "Value", LVCFMT_LEFT, width / 2);
    ReloadAll();
    return TRUE;
}

void CLayerXMLEditDlg::OnOK()
{
    // Only a No keeps the editor open. Unsaved edits are not written here; the prompt just
    // confirms leaving without them.
    if (m_bChanged &&
        MessageBox("Any changes will be lost. Do you want to\nexit editor?", nullptr, MB_YESNO | MB_ICONQUESTION) ==
            IDNO)
        return;
    m_bChanged = false;
    EndDialog(IDOK);
}

// Routes control commands. The boxes react here to a new selection alone; a renamed layer or set
// arrives as CBEN_ENDEDIT through OnNotify instead.
BOOL CLayerXMLEditDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    switch (id) {
    case IDC_XML_LAYERS:
        if (code == CBN_SELCHANGE)
            OnLayerSelChange();
        return TRUE; // typing in the box does nothing until the edit ends
    case IDC_XML_SETS:
        if (code == CBN_SELCHANGE)
            OnSetSelChange();
        return TRUE;
    case IDC_XML_URL:
        if (code == EN_CHANGE)
            OnUrlChange();
        return TRUE;
    case IDC_XML_NEW_LAYER: OnNewLayer(); return TRUE;
    case IDC_XML_DELETE_LAYER: OnDeleteLayer(); return TRUE;
    case IDC_XML_NEW_SET: OnNewSet(); return TRUE;
    case IDC_XML_DELETE_SET: OnDeleteSet(); return TRUE;
    case IDC_XML_NEW_PARAMETER: OnNewParameter(); return TRUE;
    case IDC_XML_EDIT_PARAMETER: OnEditParameter(); return TRUE;
    case IDC_XML_DELETE_PARAMETER: OnDeleteParameter(); return TRUE;
    case IDC_XML_SAVE: OnSave(); return TRUE;
    case IDC_XML_HELP: return TRUE; // no help here
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

// Handles the end of typing in the two boxes and clicks in the parameter list. A click can select
// or clear a row, and the Edit and Delete buttons for parameters depend on that.
LRESULT CLayerXMLEditDlg::OnNotify(const NMHDR& header)
{
    if (header.code == CBEN_ENDEDIT && header.idFrom == IDC_XML_LAYERS)
        OnLayerEndEdit();
    else if (header.code == CBEN_ENDEDIT && header.idFrom == IDC_XML_SETS)
        OnSetEndEdit();
    else if (header.code == NM_CLICK && header.idFrom == IDC_XML_PARAMETERS)
        EnableControls();
    return 0;
}

// --- Current items -----------------------------------------------------------------------------

CXMLLayer* CLayerXMLEditDlg::CurrentLayer() const
{
    // The item data is the pointer stored by ReloadLayers or OnNewLayer. It is valid as long as
    // the layer is in m_Layers, so box and array must change together.
    const int index = m_LayerBox.GetCurSel();
    return index < 0 ? nullptr : reinterpret_cast<CXMLLayer*>(m_LayerBox.GetItemData(index));
}

CXMLParameterSet* CLayerXMLEditDlg::CurrentSet() const
{
    const int index = m_SetBox.GetCurSel();
    return index < 0 ? nullptr : reinterpret_cast<CXMLParameterSet*>(m_SetBox.GetItemData(index));
}

// Returns the selected row, or -1 when there is none. FillList adds rows in parameter order, so
// the row number also serves as the parameter index in the set.
int CLayerXMLEditDlg::CurrentParameter() const
{
    return m_List.GetNextItem(-1, LVNI_SELECTED);
}

// --- Filling the controls -------------------------------------------------------------------------

void CLayerXMLEditDlg::DeleteLayers()
{
    // Frees the layer objects but leaves the shared set list alone, from which ReloadLayers
    // regroups the sets.
    for (CXMLLayer* layer : m_Layers)
        delete layer;
    m_Layers.RemoveAll();
}

// Rebuilds the whole view from the document. The order matters: each step reads the selection made
// by the one before it, and EnableControls needs the final state. Layer pointers obtained earlier
// are invalid afterwards.
void CLayerXMLEditDlg::ReloadAll()
{
    ReloadLayers();
    FillSets();
    FillList();
    ShowUrl();
    EnableControls();
}

void CLayerXMLEditDlg::ReloadLayers()
{
    // Emptied before the layers are deleted, so no item is left pointing at a freed layer.
    m_LayerBox.ResetContent();
    DeleteLayers();
    if (!m_pXMLDoc || !m_pParameterSets)
        return;
    _com_ptr_t<IXMLDOMNodeList> elements;
    // The test is for S_OK exactly, so another success code such as S_FALSE also counts as having
    // no list.
    if (m_pXMLDoc->GetElementsByTagName("Layer", &elements) != S_OK || !elements)
        return;
    const long count = m_pXMLDoc->GetTotalNodesInList(elements);
    for (long i = 0; i < count; ++i) {
        _com_ptr_t<IXMLDOMNode> element;
        // An element that cannot be fetched is passed over and the remaining ones are still
        // loaded.
        if (m_pXMLDoc->GetNodeByIndex(i, elements, &element) != S_OK || !element)
            continue;
        auto* layer = new CXMLLayer(m_pXMLDoc, element);
        // The layer picks its own sets out of the shared list; this must precede FillSets, which
        // reads the layer's list.
        layer->CollectParameterSets(*m_pParameterSets);
        // From here m_Layers owns the object and DeleteLayers frees it.
        m_Layers.Add(layer);
        m_LayerBox.InsertItem(-1, layer->GetName(), reinterpret_cast<DWORD_PTR>(layer));
    }
    if (m_LayerBox.GetCount() > 0)
        m_LayerBox.SetCurSel(0);
}

// Refills the set box for the current layer and selects its first set. The box is cleared even
// without a layer, so CurrentSet then returns null and FillList and ShowUrl clear their controls
// too.
void CLayerXMLEditDlg::FillSets()
{
    m_SetBox.ResetContent();
    CXMLLayer* layer = CurrentLayer();
    if (!layer)
        return;
    for (CXMLParameterSet* set : layer->GetParameterSets())
        m_SetBox.InsertItem(-1, set->GetName(), reinterpret_cast<DWORD_PTR>(set));
    if (m_SetBox.GetCount() > 0)
        m_SetBox.SetCurSel(0);
}

void CLayerXMLEditDlg::FillList()
{
    // Clearing the rows also drops the selection, so after a refill the parameter buttons stay
    // disabled until a row is selected again.
    m_List.DeleteAllItems();
    CXMLParameterSet* set = CurrentSet();
    if (!set)
        return;
    const long count = set->GetParamCount();
    for (long i = 0; i < count; ++i) {
        const int row = m_List.InsertItem(static_cast<int>(i), set->GetParamName(i));
        m_List.SetItemText(row, 1, set->GetParamValue(i));
    }
}

void CLayerXMLEditDlg::ShowUrl()
{
    CXMLParameterSet* set = CurrentSet();
    m_strUrl = set ? set->GetUrl() : CString();
    // Shown without counting as an edit of the address.
    m_bFilling = true;
    // Changing the text sends EN_CHANGE before the call returns, which reaches OnUrlChange. The
    // flag around this call keeps merely displaying a set from marking the document as changed.
    SetDlgItemText(IDC_XML_URL, m_strUrl);
    m_bFilling = false;
}

// Derives the state of the controls from the current selections, so handlers call it last, also
// when their action failed or was cancelled. A missing layer or set disables what depends on it.
void CLayerXMLEditDlg::EnableControls()
{
    const bool layer = CurrentLayer() != nullptr;
    const bool set = CurrentSet() != nullptr;
    const bool row = CurrentParameter() >= 0;
    m_LayerBox.EnableWindow(layer);
    GetDlgItem(IDC_XML_DELETE_LAYER)->EnableWindow(layer);
    GetDlgItem(IDC_XML_NEW_SET)->EnableWindow(layer);
    m_SetBox.EnableWindow(layer && set);
    GetDlgItem(IDC_XML_DELETE_SET)->EnableWindow(set);
    GetDlgItem(IDC_XML_NEW_PARAMETER)->EnableWindow(set);
    GetDlgItem(IDC_XML_DELETE_PARAMETER)->EnableWindow(row);
    GetDlgItem(IDC_XML_EDIT_PARAMETER)->EnableWindow(row);
    // Stays enabled without any layer, so that an empty document can be given its first one.
    GetDlgItem(IDC_XML_NEW_LAYER)->EnableWindow(TRUE);
}

// --- Selections and edits -------------------------------------------------------------------------

void CLayerXMLEditDlg::OnLayerSelChange()
{
    // FillSets comes first because it selects the set that ShowUrl and FillList then display.
    FillSets();
    ShowUrl();
    FillList();
    EnableControls();
}

void CLayerXMLEditDlg::OnSetSelChange()
{
    FillList();
    ShowUrl();
    EnableControls();
}

// Runs on each change of the text, not when the field is left, so the set follows the typing.
// Changes made by ShowUrl are ignored.
void CLayerXMLEditDlg::OnUrlChange()
{
    if (m_bFilling)
        return;
    CXMLParameterSet* set = CurrentSet();
    if (set) {
        GetDlgItemText(IDC_XML_URL, m_strUrl);
        if (SUCCEEDED(set->SetUrl(m_strUrl)))
            m_bChanged = true;
    }
    EnableControls();
}

// Renames a layer by way of its sets. The old name comes from the current set, and each set in the
// shared list that carries it is given the new one: renaming A to C changes two sets of A and
// leaves a set of B alone.
void CLayerXMLEditDlg::OnLayerEndEdit()
{
    CXMLParameterSet* current = CurrentSet();
    if (current) {
        const CString oldName = current->GetLayerName();
        const CString newName = BoxText(m_LayerBox);
        m_LayerBox.SetItemText(m_LayerBox.GetCurSel(), newName);
        // Sets belong to a layer by its name: every set of the old name moves to the new one.
        for (CXMLParameterSet* set : *m_pParameterSets) {
            if (set->GetLayerName() != oldName)
                continue;
            // The first refusal ends the loop. Sets renamed before it keep the new name, and
            // m_bChanged has already been raised for them.
            if (FAILED(set->SetLayerName(newName)))
                break;
            m_bChanged = true;
        }
    }
    EnableControls();
}

void CLayerXMLEditDlg::OnSetEndEdit()
{
    CXMLParameterSet* current = CurrentSet();
    if (current) {
        // Taken as a copy, because the loop renames the current set as well and would otherwise
        // lose the name it compares with.
        const CString oldName = current->GetName();
        const CString newName = BoxText(m_SetBox);
        m_SetBox.SetItemText(m_SetBox.GetCurSel(), newName);
        // Every set of the old name, in any layer, takes the new name.
        for (CXMLParameterSet* set : *m_pParameterSets) {
            if (set->GetName() != oldName)
                continue;
            if (FAILED(set->SetName(newName)))
                break;
            m_bChanged = true;
        }
    }
    EnableControls();
}

// --- Layers -----------------------------------------------------------------------------------------

void CLayerXMLEditDlg::OnNewLayer()
{
    CNewLayerDlg dialog(this);
    dialog.m_pArcObjectsView = m_pArcObjectsView;
    dialog.m_pXMLDoc = m_pXMLDoc;
    dialog.m_pParameterSets = m_pParameterSets;
    // Lets the input dialog leave out names that already have a layer here.
    dialog.m_pLayers = &m_Layers;
    if (dialog.DoModal() == IDOK && m_pXMLDoc) {
        _com_ptr_t<IXMLDOMNode> element;
        // No parent element is passed, unlike for sets and parameters, which are inserted under
        // their layer or set.
        if (SUCCEEDED(m_pXMLDoc->InsertNode("Layer", &element, nullptr)) && element) {
            // Raised before the name is set: the document has already gained an element, even if
            // naming it then fails.
            m_bChanged = true;
            if (SUCCEEDED(m_pXMLDoc->SetAttributeValue(element, "Name", dialog.m_strName))) {
                auto* layer = new CXMLLayer(m_pXMLDoc, element);
                m_Layers.Add(layer);
                const int index = m_LayerBox.InsertItem(-1, layer->GetName(), reinterpret_cast<DWORD_PTR>(layer));
                // Selecting the new item makes it the current layer, which the three refills below
                // read.
                m_LayerBox.SetCurSel(index);
                FillSets();
                FillList();
                ShowUrl();
            }
        }
    }
    EnableControls();
}

void CLayerXMLEditDlg::OnDeleteLayer()
{
    CXMLLayer* layer = CurrentLayer();
    // The element leaves the document first; if that fails, the objects in memory stay as they
    // were and still match it.
    if (!layer || !m_pXMLDoc || m_pXMLDoc->RemoveNode(layer->GetElement()) != S_OK) {
        EnableControls();
        return;
    }
    m_bChanged = true;
    // Names first: deleting sets must not read a set already deleted.
    std::vector<std::pair<CString, CString>> names;
    for (CXMLParameterSet* set : layer->GetParameterSets())
        names.emplace_back(set->GetName(), set->GetLayerName());
    // Each pair removes at most one set. Two sets with the same name in the layer give two equal
    // pairs, so the second pass finds the second set.
    for (const auto& [name, layerName] : names) {
        for (INT_PTR i = 0; i < m_pParameterSets->GetSize(); ++i) {
            CXMLParameterSet* set = m_pParameterSets->GetAt(i);
            if (set->GetName() == name && set->GetLayerName() == layerName) {
                // The loop ends right after this removal, so the shifted indexes of the later sets
                // do no harm.
                m_pParameterSets->RemoveAt(i);
                // Another layer of the same name may still list the set until the reload.
                m_RemovedSets.emplace_back(set);
                break;
            }
        }
    }
    layer->GetParameterSets().RemoveAll();
    // Deletes the layer objects, so the local layer pointer must not be used after this call.
    ReloadAll();
}

// --- Parameter sets ---------------------------------------------------------------------------------

void CLayerXMLEditDlg::OnNewSet()
{
    CNewParameterSetDlg dialog(this);
    CXMLLayer* layer = CurrentLayer();
    // An empty name is treated like a cancel. The layer found before the dialog opened is still
    // current, because the editor cannot be used while the modal dialog is up.
    if (dialog.DoModal() == IDOK && !dialog.m_strName.IsEmpty() && layer && m_pXMLDoc) {
        _com_ptr_t<IXMLDOMNode> element;
        if (SUCCEEDED(m_pXMLDoc->InsertNode("Params", &element, layer->GetElement())) && element) {
            m_bChanged = true;
            if (SUCCEEDED(m_pXMLDoc->SetAttributeValue(element, "Name", dialog.m_strName))) {
                auto* set = new CXMLParameterSet(m_pXMLDoc, layer->GetElement(), element);
                // The set has to go into both lists: renames and reloads work from the shared one,
                // while FillSets reads the layer's own.
                m_pParameterSets->Add(set);
                layer->AddParameterSet(set);
                const int index = m_SetBox.InsertItem(-1, set->GetName(), reinterpret_cast<DWORD_PTR>(set));
                m_SetBox.SetCurSel(index);
                FillList();
                ShowUrl();
            }
        }
    }
    EnableControls();
}

void CLayerXMLEditDlg::OnDeleteSet()
{
    CXMLParameterSet* set = CurrentSet();
    CXMLLayer* layer = CurrentLayer();
    // As with layers, the objects are touched only after the element has left the document.
    if (set && m_pXMLDoc && m_pXMLDoc->RemoveNode(set->GetSetElement()) == S_OK) {
        m_bChanged = true;
        for (INT_PTR i = 0; i < m_pParameterSets->GetSize(); ++i)
            if (m_pParameterSets->GetAt(i) == set) {
                m_pParameterSets->RemoveAt(i);
                // The object is set aside instead of being deleted here, because the layer's list
                // and the set box still refer to it at this point.
                m_RemovedSets.emplace_back(set);
                break;
            }
        if (layer)
            layer->CollectParameterSets(*m_pParameterSets);
        FillSets();
        FillList();
        ShowUrl();
    }
    EnableControls();
}

// --- Parameters ----------------------------------------------------------------------------------------

void CLayerXMLEditDlg::OnNewParameter()
{
    CParametersDlg dialog(this);
    dialog.m_pArcObjectsView = m_pArcObjectsView;
    CXMLParameterSet* set = CurrentSet();
    // Both an id and a value are required; if either is empty, nothing is added.
    if (dialog.DoModal() == IDOK && !dialog.m_strId.IsEmpty() && !dialog.m_strValue.IsEmpty() && set && m_pXMLDoc) {
        _com_ptr_t<IXMLDOMNode> element;
        if (SUCCEEDED(m_pXMLDoc->InsertNode("param", &element, set->GetSetElement())) && element) {
            m_bChanged = true;
            if (SUCCEEDED(m_pXMLDoc->SetAttributeValue(element, "Name", dialog.m_strId)) &&
                SUCCEEDED(m_pXMLDoc->SetAttributeValue(element, "Value", dialog.m_strValue))) {
                // FillList reads parameters through the set, so the set must pick up the new
                // element first.
                set->RefreshParams();
                FillList();
            }
        }
    }
    EnableControls();
}

void CLayerXMLEditDlg::OnEditParameter()
{
    // Read before the dialog opens and used afterwards as the parameter index. It still fits,
    // since the list is not refilled in between.
    const int row = CurrentParameter();
    if (row >= 0) {
        CParametersDlg dialog(this);
        dialog.m_pArcObjectsView = m_pArcObjectsView;
        // The row's texts prefill the dialog, cut to their first 1024 characters if they are
        // longer.
        dialog.m_strId = m_List.GetItemText(row, 0).Left(kMaxColumnText);
        dialog.m_strValue = m_List.GetItemText(row, 1).Left(kMaxColumnText);
        CXMLParameterSet* set = CurrentSet();
        if (dialog.DoModal() == IDOK && !dialog.m_strId.IsEmpty() && !dialog.m_strValue.IsEmpty() && set) {
            if (SUCCEEDED(set->SetParamName(row, dialog.m_strId))) {
                // Raised between the two calls, because a new name alone already changes the
                // document.
                m_bChanged = true;
                if (SUCCEEDED(set->SetParamValue(row, dialog.m_strValue)))
                    FillList();
            }
        }
    }
    EnableControls();
}

void CLayerXMLEditDlg::OnDeleteParameter()
{
    const int row = CurrentParameter();
    CXMLParameterSet* set = CurrentSet();
    // RemoveParam reports success as 0; any other result leaves the list and the changed flag as
    // they are.
    if (row >= 0 && set && set->RemoveParam(row) == 0) {
        m_bChanged = true;
        FillList();
    }
    EnableControls();
}

// --- Saving ---------------------------------------------------------------------------------------------

void CLayerXMLEditDlg::OnSave()
{
    if (!m_pXMLDoc)
        return;
    const CString path = m_pXMLDoc->GetPath();
    // Tested before Save, so a file that could not be read is left as it is on disk.
    if (m_pXMLDoc->HasUnreadableFile()) {
        // Saving would replace whatever the unreadable file holds with what the editor shows.
        MessageBox("Failed to save parameters data in:\n" + path +
                       "\n\nThe file exists but cannot be read as XML; saving would replace its contents. "
                       "Repair or remove the file, then open the editor again.",
            nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    if (FAILED(m_pXMLDoc->Save())) {
        MessageBox("Failed to save parameters data in:\n" + path, nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    MessageBox("Parameters data saved successfully in:\n " + path, nullptr, MB_OK | MB_ICONINFORMATION);
    // Reached only after a successful save. After a failure the flag stays as it was, and closing
    // still asks about unsaved changes.
    m_bChanged = false;
}

// --- CNewLayerDlg ---------------------------------------------------------------------------------------

CNewLayerDlg::CNewLayerDlg(CWnd* parent) : CDialog(IDD_NEW_LAYER, parent)
{
    RegisterLayerXMLEditTemplates();
    MapMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Takes over a typed name when editing ends; until then m_strName holds the entry
        // preselected by OnInitDialog, or nothing.
        if (header && header->code == CBEN_ENDEDIT && header->idFrom == IDC_XML_LAYERS)
            m_strName = BoxText(m_Box);
        return 0;
    });
}

CNewLayerDlg::~CNewLayerDlg()
{
    if (m_hWnd)
        DestroyWindow();
}

void CNewLayerDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_XML_LAYERS, m_Box);
}

BOOL CNewLayerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CStringArray identified;
    // Without identify results the box stays empty, and a name can still be typed.
    if (!IdentifyLayerNames(m_pArcObjectsView, identified))
        return TRUE;
    // Offer the identify layers that have no "Layer" element yet.
    CStringArray existing;
    // Without a layer array no name counts as known, so all identified names are offered.
    if (m_pLayers)
        for (CXMLLayer* layer : *m_pLayers)
            existing.Add(layer->GetName());
    // If identify found Roads and Rivers and a Roads layer exists, Rivers alone is offered.
    for (const CString& name : identified) {
        bool known = false;
        for (const CString& have : existing)
            known = known || have == name;
        if (!known)
            m_Box.InsertItem(-1, name, 0);
    }
    if (m_Box.GetCount() > 0) {
        m_Box.SetCurSel(0);
        // Copies the preselected name into the result, so that OK works without touching the box.
        m_Box.GetLBText(0, m_strName);
    }
    return TRUE;
}

// --- CNewParameterSetDlg -------------------------------------------------------------------------------

CNewParameterSetDlg::CNewParameterSetDlg(CWnd* parent) : CDialog(IDD_NEW_PARAMETER_SET, parent)
{
    RegisterLayerXMLEditTemplates();
}

CNewParameterSetDlg::~CNewParameterSetDlg()
{
    if (m_hWnd)
        DestroyWindow();
}

void CNewParameterSetDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // The name travels by data exchange in both directions, so no notification handler is needed
    // as for the combo boxes of the other input dialogs.
    DDX_Text(pDX, IDC_NEW_SET_NAME, m_strName);
}

// --- CParametersDlg --------------------------------------------------------------------------------------

CParametersDlg::CParametersDlg(CWnd* parent) : CDialog(IDD_SET_PARAMETERS, parent)
{
    RegisterLayerXMLEditTemplates();
    // Each box updates its own string when editing ends, so changing the id leaves the value alone
    // and the reverse.
    MapMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == CBEN_ENDEDIT && header->idFrom == IDC_PARAMETER_ID)
            m_strId = BoxText(m_IdBox);
        else if (header && header->code == CBEN_ENDEDIT && header->idFrom == IDC_PARAMETER_VALUE)
            m_strValue = BoxText(m_ValueBox);
        return 0;
    });
}

CParametersDlg::~CParametersDlg()
{
    if (m_hWnd)
        DestroyWindow();
}

void CParametersDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PARAMETER_ID, m_IdBox);
    DDX_Control(pDX, IDC_PARAMETER_VALUE, m_ValueBox);
}

BOOL CParametersDlg::OnInitDialog()
{
    // Binds both boxes through DoDataExchange, so it has to run before they are used.
    CDialog::OnInitDialog();
    m_IdBox.ResetContent();
    m_ValueBox.ResetContent();
    CStringArray layers;
    if (!IdentifyLayerNames(m_pArcObjectsView, layers)) {
        // Nothing to offer: the id and value stay as given, and can be typed.
        m_IdBox.SetWindowText(m_strId);
        m_ValueBox.SetWindowText(m_strValue);
        return TRUE;
    }
    // Inserted ahead of the field names so that they land at index 0, which is selected below:
    // when editing, the old id and value come up first.
    if (!m_strId.IsEmpty())
        m_IdBox.InsertItem(-1, m_strId, 0);
    if (!m_strValue.IsEmpty())
        m_ValueBox.InsertItem(-1, m_strValue, 0);
    // The view pointer can be used here without a check, since IdentifyLayerNames returned true
    // and does so only for a view that is set.
    try {
        for (const CString& layer : layers) {
            CStringArray features;
            // A layer or feature that yields nothing is skipped, and the others still contribute.
            if (!m_pArcObjectsView->GetIdentifyFeatureNames(features, layer))
                continue;
            for (const CString& feature : features) {
                CStringArray names, values;
                if (!m_pArcObjectsView->GetIdentifyFieldNameValues(names, values, layer, feature))
                    continue;
                // Field names go into both boxes, so a parameter's value can be chosen from them
                // as well. A field that occurs in several features is listed once for each.
                for (const CString& field : names) {
                    m_IdBox.InsertItem(-1, field, 0);
                    m_ValueBox.InsertItem(-1, field, 0);
                }
            }
        }
    } catch (const _com_error&) {
        // The component stopped answering: offer what it gave so far.
    }
    if (m_IdBox.GetCount() > 0) {
        m_IdBox.SetCurSel(0);
        // Brings the result string in line with the selected entry. For a new parameter, whose id
        // starts empty, this is the first field name found.
        m_IdBox.GetLBText(0, m_strId);
    }
    if (m_ValueBox.GetCount() > 0) {
        m_ValueBox.SetCurSel(0);
        m_ValueBox.GetLBText(0, m_strValue);
    }
    return TRUE;
}
