/*
 * Builds a modeless dialog that lists identified layers and features in a tree and shows the
 * selected feature's fields beside it. ShowResults pulls names and fields from the view into
 * result objects kept in m_Results, and the tree items carry raw pointers to them. A selection
 * change reaches OnSelChangedTree, which sets m_pSelectedFeature, fills the field list and offers
 * the parameter sets of that feature's layer. Launch turns the chosen set and the feature's values
 * into a query address. Tree and combo items hold unowned pointers, so they must be emptied or
 * refilled whenever the objects behind them are freed.
 */
#include "formats/AOIdentifyDlg.h"

#include "formats/ArcObjectsView.h"
#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "layerdocs/LayerXMLEditDlg.h"
#include "layerdocs/XMLDocument.h"
#include "platform/win/Messages.h"
#include "platform/win/Shell.h"
#include "siblings/kestrane/OVDirectoryInfo.h"

#include <cstdlib>
#include <mutex>

// The run-time class lets OnSelChangedTree and SelectedLayerName ask IsKindOf whether an item's
// data is a layer or a feature before casting it.
IMPLEMENT_DYNAMIC(CAOIdentifyLayerResult, CObject)
IMPLEMENT_DYNAMIC(CAOIdentifyFeatureResult, CObject)

namespace {

// Only the label in the template carries this id; DoDataExchange attaches no member to it.
constexpr UINT kIdentifyStaticId = 0xFFFF;
// The width Windows gives a vertical scroll bar by default (SM_CXVSCROLL).
constexpr int kIdentifyScrollBarWidth = 17;
// Tree styles: buttons, lines and lines at the root; the list's header does not sort.
constexpr DWORD kTreeStyles = 0x0001 | 0x0002 | 0x0004;
constexpr DWORD kNoSortHeader = 0x8000;

void RegisterIdentifyTemplate()
{
    using dlgtemplate::At;
    using dlgtemplate::Control;
    DialogTemplate dialog = dlgtemplate::Dialog("Identify ESRI ArcGIS Features", 262, 208);
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU; // created hidden
    // The combo box's height counts its dropped list, which is why 186 + 148 runs past the
    // dialog's 208 units.
    dialog.controls = {
        Control(IDC_AO_IDENTIFY_TREE, "SysTreeView32", "",
                kTreeStyles | WS_BORDER | WS_HSCROLL | WS_TABSTOP,
                At(1, 2, 105, 175)),
        Control(IDC_AO_IDENTIFY_LIST, "SysListView32", "",
                LVS_REPORT | LVS_SINGLESEL | kNoSortHeader | WS_BORDER | WS_TABSTOP, At(107, 2, 152, 175)),
        Control(IDC_AO_IDENTIFY_SETS, "COMBOBOX", "", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP,
                At(3, 186, 164, 148)),
        Control(kIdentifyStaticId, "STATIC", "Parameters Set:", 0, At(3, 177, 53, 8)),
        Control(IDC_AO_IDENTIFY_LAUNCH, "BUTTON", "Launch", BS_PUSHBUTTON | WS_TABSTOP, At(172, 185, 40, 14)),
        Control(IDC_AO_IDENTIFY_EDIT, "BUTTON", "Edit", BS_PUSHBUTTON, At(214, 185, 40, 14)),
    };
    AfxRegisterDialogTemplate(GetLithoscapeModuleHandle(), IDD_AO_IDENTIFY, std::move(dialog));
}

// Compares with ASCII ranges instead of isalnum, so the answer does not change with the locale and
// bytes above 127 are never unreserved.
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

/// The scheme of an address in lower case ("" when it has none).
CString SchemeOf(const CString& address)
{
    // A colon at position 0 leaves no scheme text, so it counts as no scheme, just like a missing
    // colon. A drive path such as "C:/x" yields "c", which OnLaunch refuses.
    const int colon = address.Find(':');
    if (colon <= 0)
        return CString();
    CString scheme = address.Left(colon);
    scheme.MakeLower();
    return scheme;
}

} // namespace

void RegisterAOIdentifyTemplate()
{
    // call_once makes a second thread wait until the template is registered. If the registration
    // throws, the flag stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, RegisterIdentifyTemplate);
}

CString PercentEncodeQueryText(const CString& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    CString encoded;
    for (int i = 0; i < text.GetLength(); ++i) {
        // The cast to unsigned matters: a negative char would shift to a negative index into kHex.
        // For '&' (0x26) the high half gives '2' and the low half '6', so "a&b" becomes "a%26b".
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsUnreserved(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return encoded;
}

// --- CAOIdentifyDlg ------------------------------------------------------------------------------------------

CAOIdentifyDlg::CAOIdentifyDlg(CWnd* parent) : CDialog(IDD_AO_IDENTIFY, parent)
{
    // The template must be registered before Create looks it up, so each construction asks for it.
    RegisterAOIdentifyTemplate();
    // Both the code and the control id are tested, since the list and other controls send
    // WM_NOTIFY to the same window.
    MapMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == TVN_SELCHANGED && header->idFrom == IDC_AO_IDENTIFY_TREE)
            OnSelChangedTree();
        return 0;
    });
}

// The window goes first, while the members are still alive: the notification handler captures
// this, and tree items point into m_Results. The parameter sets are raw pointers in the array and
// need freeing by hand.
CAOIdentifyDlg::~CAOIdentifyDlg()
{
    if (m_hWnd)
        DestroyWindow();
    DeleteParameterSets(m_ParameterSets);
}

BOOL CAOIdentifyDlg::Create(UINT templateId, CWnd* parent)
{
    // The state object must exist before the base call and live until it returns, because the
    // template is looked up during that call.
    CLithoscapeDLLState resources;
    return CDialog::Create(templateId, parent ? parent : m_pParentWnd);
}

void CAOIdentifyDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AO_IDENTIFY_TREE, m_Tree);
    DDX_Control(pDX, IDC_AO_IDENTIFY_LIST, m_List);
    DDX_Control(pDX, IDC_AO_IDENTIFY_SETS, m_SetBox);
    DDX_Control(pDX, IDC_AO_IDENTIFY_LAUNCH, m_Launch);
    DDX_Control(pDX, IDC_AO_IDENTIFY_EDIT, m_Edit);
}

// The base call comes first because it runs the data exchange that attaches m_List and the other
// controls; before it they have no window to work on.
BOOL CAOIdentifyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    RECT client{};
    m_List.GetClientRect(&client);
    const int width = client.right - client.left;
    // The first column gives up the scroll bar's width, so both columns fit when the bar shows. A
    // client width of 300 gives 133 and 150, leaving 17.
    m_List.InsertColumn(0, "Field", LVCFMT_LEFT, width / 2 - kIdentifyScrollBarWidth);
    m_List.InsertColumn(1, "Value", LVCFMT_LEFT, width / 2);
    return TRUE;
}

BOOL CAOIdentifyDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Commands other than the two buttons, such as those of the default dialog ids, go on to the
    // base class.
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_AO_IDENTIFY_LAUNCH:
            OnLaunch();
            return TRUE;
        case IDC_AO_IDENTIFY_EDIT:
            OnEdit();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The selected feature points into m_Results, so it is cleared before the results are freed.
void CAOIdentifyDlg::DeleteResults()
{
    m_pSelectedFeature = nullptr;
    m_Results.clear();
}

// The tree is emptied before the results are freed: removing items can send selection changes, and
// OnSelChangedTree reads the item data. The window checks let this run before the dialog is
// created.
void CAOIdentifyDlg::ClearResults()
{
    if (m_Tree.m_hWnd)
        m_Tree.DeleteItem(TVI_ROOT);
    DeleteResults();
    if (m_List.m_hWnd)
        m_List.DeleteAllItems();
    if (m_hWnd)
        UpdateData(FALSE);
}

// Adds to whatever the tree and m_Results already hold; ClearResults is what empties them. A null
// view is stored too, but ends the call with FALSE.
BOOL CAOIdentifyDlg::ShowResults(CArcObjectsView* view)
{
    // Editing parameter sets is offered only when this environment variable exists; its value does
    // not matter.
    if (!std::getenv("ORV_EDIT_XML_PARAMS"))
        m_Edit.EnableWindow(FALSE);
    m_pView = view;
    if (!view)
        return FALSE;

    CStringArray layers;
    if (!view->GetIdentifyLayerNames(layers))
        return FALSE;
    if (layers.GetSize() == 0) {
        // This item gets no data, so selecting it makes OnSelChangedTree return early.
        m_Tree.InsertItem("(no layers)", TVI_ROOT, TVI_LAST);
        UpdateData(FALSE);
        return TRUE;
    }

    HTREEITEM firstFeature = nullptr;
    for (int i = 0; i < layers.GetSize(); ++i) {
        auto layer = std::make_unique<CAOIdentifyLayerResult>();
        layer->m_strName = layers[i];
        layer->m_hItem = m_Tree.InsertItem(layers[i], TVI_ROOT, TVI_LAST);
        // The raw pointer stays good after the move into m_Results, and when that vector grows,
        // because only the unique_ptr moves and not the object it owns.
        m_Tree.SetItemData(layer->m_hItem, reinterpret_cast<DWORD_PTR>(layer.get()));
        const HTREEITEM layerItem = layer->m_hItem;
        m_Results.push_back(std::move(layer));

        CStringArray features;
        // A layer without feature names stays in the tree with no children, and the loop goes on
        // to the next.
        if (!view->GetIdentifyFeatureNames(features, layers[i]))
            continue;
        for (int f = 0; f < features.GetSize(); ++f) {
            auto feature = std::make_unique<CAOIdentifyFeatureResult>();
            feature->m_strName = features[f];
            feature->m_hItem = m_Tree.InsertItem(features[f], layerItem, TVI_LAST);
            m_Tree.SetItemData(feature->m_hItem, reinterpret_cast<DWORD_PTR>(feature.get()));
            if (!firstFeature)
                firstFeature = feature->m_hItem;
            view->GetIdentifyFieldNameValues(feature->m_FieldNames, feature->m_FieldValues, layers[i], features[f]);
            m_Results.push_back(std::move(feature));
        }
        m_Tree.Expand(layerItem, TVE_EXPAND);
    }

    // The sets are loaded before a feature is selected, because the selection runs
    // OnSelChangedTree, and its FillSetList reads m_ParameterSets.
    LoadParameterSets();
    if (firstFeature)
        m_Tree.SelectItem(firstFeature);
    UpdateData(FALSE);
    return TRUE;
}

void CAOIdentifyDlg::OnSelChangedTree()
{
    m_pSelectedFeature = nullptr;
    const HTREEITEM item = m_Tree.GetSelectedItem();
    if (!item)
        return;
    auto* data = reinterpret_cast<CObject*>(m_Tree.GetItemData(item));
    if (!data)
        return;
    if (data->IsKindOf(RUNTIME_CLASS(CAOIdentifyLayerResult))) {
        // Selecting a layer stands for selecting its first feature; a layer without children
        // leaves no feature selected.
        if (const HTREEITEM child = m_Tree.GetChildItem(item)) {
            auto* childData = reinterpret_cast<CObject*>(m_Tree.GetItemData(child));
            if (childData && childData->IsKindOf(RUNTIME_CLASS(CAOIdentifyFeatureResult)))
                m_pSelectedFeature = static_cast<CAOIdentifyFeatureResult*>(childData);
        }
    } else if (data->IsKindOf(RUNTIME_CLASS(CAOIdentifyFeatureResult))) {
        m_pSelectedFeature = static_cast<CAOIdentifyFeatureResult*>(data);
    }
    if (!m_pSelectedFeature)
        return;

    m_List.DeleteAllItems();
    for (int i = 0; i < m_pSelectedFeature->m_FieldNames.GetSize(); ++i) {
        const int row = m_List.InsertItem(i, m_pSelectedFeature->m_FieldNames[i]);
        // A field with no matching value shows an empty cell instead of reading past the end of
        // the values.
        const CString value = i < m_pSelectedFeature->m_FieldValues.GetSize() ? m_pSelectedFeature->m_FieldValues[i]
                                                                              : CString();
        m_List.SetItemText(row, 1, value);
    }
    FillSetList();
    UpdateData(FALSE);
}

// Reads the parameter file again and replaces m_ParameterSets. The document object is made on the
// first call and reused later.
void CAOIdentifyDlg::LoadParameterSets()
{
    const CString path = COVDirectoryInfo::DataDirectory(0) + "/LayerParams.xml";
    if (!m_pXMLDoc)
        m_pXMLDoc = std::make_unique<CXMLDocument>(path, CString());
    else
        m_pXMLDoc->Load();
    // The dialog owns its sets: those of the last loading go now.
    DeleteParameterSets(m_ParameterSets);
    ::LoadParameterSets(*m_pXMLDoc, m_ParameterSets);
    m_SetBox.SetCurSel(0);
}

// Finds the layer through the tree, as the parent of the feature's item, since a feature result
// does not record its layer.
CString CAOIdentifyDlg::SelectedLayerName() const
{
    if (!m_pSelectedFeature)
        return CString();
    const HTREEITEM parent = m_Tree.GetParentItem(m_pSelectedFeature->m_hItem);
    auto* data = parent ? reinterpret_cast<CObject*>(m_Tree.GetItemData(parent)) : nullptr;
    if (!data || !data->IsKindOf(RUNTIME_CLASS(CAOIdentifyLayerResult)))
        return CString();
    return static_cast<CAOIdentifyLayerResult*>(data)->m_strName;
}

void CAOIdentifyDlg::FillSetList()
{
    const CString layerName = SelectedLayerName();
    m_SetBox.ResetContent();
    for (int i = 0; i < m_ParameterSets.GetSize(); ++i) {
        CXMLParameterSet* set = m_ParameterSets[i];
        if (set && set->GetLayerName() == layerName) {
            // The combo box sorts, so AddString returns the place where the name landed; the set
            // is attached there, not at i.
            const int index = m_SetBox.AddString(set->GetName());
            m_SetBox.SetItemData(index, reinterpret_cast<DWORD_PTR>(set));
        }
    }
    m_Launch.EnableWindow(m_SetBox.GetCount() != CB_ERR);
}

// Each parameter value is either a literal, marked by a double quote anywhere in it, or the name
// of a field of the selected feature. With the field ID = 7, a parameter id with value ID and a
// parameter mode with value "full" in quotes give "?id=7&mode=full".
CString CAOIdentifyDlg::BuildLaunchAddress() const
{
    const int selected = m_SetBox.GetCurSel();
    if (selected == CB_ERR)
        return CString();
    auto* set = reinterpret_cast<CXMLParameterSet*>(m_SetBox.GetItemData(selected));
    if (!set)
        return CString();
    CString query = "?";
    const long count = set->GetParamCount();
    for (long i = 0; i < count; ++i) {
        if (i > 0)
            query += "&";
        const CString value = set->GetParamValue(i);
        CString part;
        if (value.Find('"') >= 0) {
            part = value;
            part.Remove('"');
        } else if (m_pSelectedFeature) {
            // The first field whose name matches exactly wins. An unknown name leaves part empty,
            // and the parameter is still sent as "name=".
            for (int f = 0; f < m_pSelectedFeature->m_FieldNames.GetSize(); ++f)
                if (m_pSelectedFeature->m_FieldNames[f] == value) {
                    part = f < m_pSelectedFeature->m_FieldValues.GetSize() ? m_pSelectedFeature->m_FieldValues[f]
                                                                           : CString();
                    break;
                }
        }
        // Names and values are encoded, so a value holding "&", "=" or "#" stays one value.
        query += PercentEncodeQueryText(set->GetParamName(i)) + "=" + PercentEncodeQueryText(part);
    }
    return set->GetUrl() + query;
}

void CAOIdentifyDlg::OnLaunch()
{
    const CString address = BuildLaunchAddress();
    // Only web addresses are opened; an empty one opens nothing.
    const CString scheme = SchemeOf(address);
    if (address.IsEmpty() || (scheme != "http" && scheme != "https"))
        return;
    ShellExecute(m_hWnd, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

void CAOIdentifyDlg::OnEdit()
{
    {
        // The editor works directly on this dialog's document and sets. The inner block destroys
        // it before LoadParameterSets frees the sets it points to.
        CLayerXMLEditDlg editor(nullptr);
        editor.m_pArcObjectsView = m_pView;
        editor.m_pXMLDoc = m_pXMLDoc.get();
        editor.m_pParameterSets = &m_ParameterSets;
        editor.DoModal();
    }
    LoadParameterSets();
    // The combo items still point to the sets just freed, so the list is rebuilt right after the
    // reload.
    FillSetList();
    UpdateData(TRUE);
}
