// CAOIdentifyDlg: the modeless dialog that shows what the ArcObjects view identified, with the
// layer parameter sets that open a web address for the selected feature.
#pragma once

#include "layerdocs/XMLParameterSet.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

#include <memory>
#include <vector>

class CArcObjectsView;
class CXMLDocument;

inline constexpr UINT IDD_AO_IDENTIFY = 10087;
inline constexpr UINT IDC_AO_IDENTIFY_TREE = 38761;
inline constexpr UINT IDC_AO_IDENTIFY_LIST = 38762;
inline constexpr UINT IDC_AO_IDENTIFY_SETS = 38764;
inline constexpr UINT IDC_AO_IDENTIFY_LAUNCH = 38765;
inline constexpr UINT IDC_AO_IDENTIFY_EDIT = 38766;

/// Registers the dialog's template with the library's resources (once).
void RegisterAOIdentifyTemplate();

/// An identified layer: its tree item and name.
class CAOIdentifyLayerResult : public CObject
{
    DECLARE_DYNAMIC(CAOIdentifyLayerResult)
public:
    HTREEITEM m_hItem = nullptr;
    CString m_strName;
};

/// An identified feature: its tree item, name and fields (names and values in one order).
class CAOIdentifyFeatureResult : public CObject
{
    DECLARE_DYNAMIC(CAOIdentifyFeatureResult)
public:
    HTREEITEM m_hItem = nullptr;
    CString m_strName;
    CStringArray m_FieldNames;
    CStringArray m_FieldValues;
};

/// The identify dialog. The tree's items carry their result objects, which the dialog owns and
/// frees when the tree is emptied; it owns the parameter sets and the parameter file too.
class CAOIdentifyDlg : public CDialog
{
public:
    explicit CAOIdentifyDlg(CWnd* parent = nullptr);
    ~CAOIdentifyDlg() override;

    /// Makes the modeless window from the library's template.
    BOOL Create(UINT templateId = IDD_AO_IDENTIFY, CWnd* parent = nullptr) override;
    /// Fills the tree from the view's last identify; FALSE when the view gives no layer names.
    /// COM errors of the view go to the caller.
    BOOL ShowResults(CArcObjectsView* view);
    /// Empties the tree and the list.
    void ClearResults();
    BOOL OnInitDialog() override;

    /// The address Launch opens for the selected set and feature (empty without a set).
    CString BuildLaunchAddress() const;

    // Handlers.
    void OnSelChangedTree();
    void OnLaunch();
    void OnEdit();

    CTreeCtrl& GetTree() { return m_Tree; }
    CListCtrl& GetList() { return m_List; }
    CComboBox& GetSetBox() { return m_SetBox; }
    CButton& GetLaunchButton() { return m_Launch; }
    CButton& GetEditButton() { return m_Edit; }
    const CAOIdentifyFeatureResult* GetSelectedFeature() const { return m_pSelectedFeature; }
    const CXMLParameterSetArray& GetParameterSets() const { return m_ParameterSets; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void LoadParameterSets();
    void FillSetList();
    void DeleteResults();
    CString SelectedLayerName() const;

    CTreeCtrl m_Tree;
    CListCtrl m_List;
    CAOIdentifyFeatureResult* m_pSelectedFeature = nullptr; // in the tree, not owned
    std::unique_ptr<CXMLDocument> m_pXMLDoc;
    CXMLParameterSetArray m_ParameterSets; // owned
    CArcObjectsView* m_pView = nullptr;    // not owned
    CComboBox m_SetBox;
    CButton m_Launch;
    CButton m_Edit;
    std::vector<std::unique_ptr<CObject>> m_Results; // the items' data
};

/// A query-component form of text: letters, digits and "-._~" stay, every other byte becomes
/// %XX, so a value cannot add or split parameters.
CString PercentEncodeQueryText(const CString& text);
