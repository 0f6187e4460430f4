// The editor of the layer parameter file (CLayerXMLEditDlg) and its three small dialogs.
#pragma once

#include "layerdocs/XMLParameterSet.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Templates.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

#include <memory>
#include <vector>

class CArcObjectsView;
class CXMLDocument;

/// Dialog resources and control ids of the editor and its small dialogs.
inline constexpr UINT IDD_LAYER_XML_EDIT = 10089;
inline constexpr UINT IDD_NEW_LAYER = 10091;
inline constexpr UINT IDD_NEW_PARAMETER_SET = 10092;
inline constexpr UINT IDD_SET_PARAMETERS = 10093;
inline constexpr UINT IDC_XML_LAYERS = 38767;
inline constexpr UINT IDC_XML_NEW_LAYER = 38768;
inline constexpr UINT IDC_XML_DELETE_LAYER = 38769;
inline constexpr UINT IDC_XML_SETS = 38770;
inline constexpr UINT IDC_XML_NEW_SET = 38771;
inline constexpr UINT IDC_XML_DELETE_SET = 38772;
inline constexpr UINT IDC_XML_URL = 38773;
inline constexpr UINT IDC_XML_PARAMETERS = 38774;
inline constexpr UINT IDC_XML_NEW_PARAMETER = 38775;
inline constexpr UINT IDC_XML_DELETE_PARAMETER = 38776;
inline constexpr UINT IDC_XML_HELP = 38777;
inline constexpr UINT IDC_XML_EDIT_PARAMETER = 38778;
inline constexpr UINT IDC_XML_SAVE = 38781;
inline constexpr UINT IDC_NEW_SET_NAME = 38782;
inline constexpr UINT IDC_PARAMETER_ID = 38785;
inline constexpr UINT IDC_PARAMETER_VALUE = 38786;

/// Registers the four dialog templates with the library's resources (once).
void RegisterLayerXMLEditTemplates();

using CXMLLayerArray = CArray<CXMLLayer*, CXMLLayer*>;

/// The modal editor of the layer parameter file. Before DoModal the caller sets the view (for
/// the names of the last identify results; may be null), the document and the list of all
/// parameter sets; none of them is owned. The editor changes the document and the list and
/// saves the file on request; the caller reads the file again afterwards.
class CLayerXMLEditDlg : public CDialog
{
public:
    explicit CLayerXMLEditDlg(CWnd* parent = nullptr);
    ~CLayerXMLEditDlg() override;

    CArcObjectsView* m_pArcObjectsView = nullptr;  ///< not owned; may be null
    CXMLDocument* m_pXMLDoc = nullptr;             ///< not owned
    CXMLParameterSetArray* m_pParameterSets = nullptr; ///< not owned, nor its sets

    /// Runs the editor with the library's resources.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    /// "Close": asks first when there are unsaved changes.
    void OnOK() override;

    /// Whether the document changed since the editor started or last saved.
    bool IsChanged() const { return m_bChanged; }
    /// The editor's layers, one per "Layer" element.
    const CXMLLayerArray& GetLayers() const { return m_Layers; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CXMLLayer* CurrentLayer() const;
    CXMLParameterSet* CurrentSet() const;
    int CurrentParameter() const;

    void ReloadAll();
    void ReloadLayers();
    void FillSets();
    void FillList();
    void ShowUrl();
    void EnableControls();
    void DeleteLayers();

    LRESULT OnNotify(const NMHDR& header);
    void OnLayerSelChange();
    void OnSetSelChange();
    void OnUrlChange();
    void OnLayerEndEdit();
    void OnSetEndEdit();
    void OnNewLayer();
    void OnDeleteLayer();
    void OnNewSet();
    void OnDeleteSet();
    void OnNewParameter();
    void OnEditParameter();
    void OnDeleteParameter();
    void OnSave();

    CComboBoxEx m_LayerBox;
    CComboBoxEx m_SetBox;
    CListCtrl m_List;
    CString m_strUrl;
    CXMLLayerArray m_Layers; // owned
    // Sets taken out of the caller's list: other layers of the same name may still list them
    // until they collect again, so they live as long as the editor.
    std::vector<std::unique_ptr<CXMLParameterSet>> m_RemovedSets;
    bool m_bChanged = false;
    bool m_bFilling = false;
};

/// Asks for the name of a new "Layer" element, offering the identify layers that have none yet.
class CNewLayerDlg : public CDialog
{
public:
    explicit CNewLayerDlg(CWnd* parent = nullptr);
    ~CNewLayerDlg() override;

    CString m_strName;                              ///< the chosen name (may be empty)
    CArcObjectsView* m_pArcObjectsView = nullptr;   ///< not owned; may be null
    CXMLDocument* m_pXMLDoc = nullptr;              ///< not owned
    CXMLParameterSetArray* m_pParameterSets = nullptr; ///< not owned
    const CXMLLayerArray* m_pLayers = nullptr;      ///< the editor's layers, not owned

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CComboBoxEx m_Box;
};

/// Asks for the name of a new parameter set.
class CNewParameterSetDlg : public CDialog
{
public:
    explicit CNewParameterSetDlg(CWnd* parent = nullptr);
    ~CNewParameterSetDlg() override;

    CString m_strName;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

/// Asks for a parameter's id and value, offering the field names of the last identify results.
class CParametersDlg : public CDialog
{
public:
    explicit CParametersDlg(CWnd* parent = nullptr);
    ~CParametersDlg() override;

    CArcObjectsView* m_pArcObjectsView = nullptr; ///< not owned; may be null
    CString m_strId;
    CString m_strValue;

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CComboBoxEx m_IdBox;
    CComboBoxEx m_ValueBox;
};
