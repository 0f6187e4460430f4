// CUpdateCoordsysDlg: the modeless progress dialog of long coordinate updates and copies.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

/// Progress of a long operation on a layer: the layer's name, the current object group, a bar
/// from 0 to 100 and, when enabled, a Cancel button that asks for confirmation.
class CUpdateCoordsysDlg : public CDialog
{
public:
    /// The dialog's template in the library's resources.
    static constexpr UINT IDD = 10032;
    /// Its layer label, entity label and progress bar.
    static constexpr UINT IDC_LAYER_NAME = 38705;
    static constexpr UINT IDC_ENTITY_NAME = 38707;
    static constexpr UINT IDC_PROGRESS = 38708;

    /// parent may be null. The window is made by the caller with Create(IDD).
    explicit CUpdateCoordsysDlg(CWnd* parent = nullptr);
    ~CUpdateCoordsysDlg() override;

    /// Shows the display form of the layer's name.
    void SetLayer(const CString& layer);
    /// Shows the name of what is worked on and resets the bar to 0 of 100.
    void SetEntityName(const CString& name);
    /// Sets the bar, handles at most one waiting window message of the thread and returns
    /// false once the user pressed Cancel and confirmed.
    bool SetProgress(int percentage);
    /// Shows (true) or hides the Cancel button and keeps the confirmation text; an empty text
    /// with true becomes "Terminate process before completion?".
    void EnableCancel(bool enable, const CString& confirmation = CString());

    /// Makes the window from the library's template (id IDD).
    BOOL Create(UINT templateId, CWnd* parent = nullptr) override;
    /// Shows the texts, sets the continue flag and hides the Cancel button.
    BOOL OnInitDialog() override;
    /// Cancel: asks the confirmation text (caption "Warning!", Yes and No); Yes stops the work.
    void OnCancel() override;

    CString GetLayerText() const { return m_strLayer; }
    CString GetEntityText() const { return m_strEntity; }
    int GetProgress() const { return m_nProgress; }
    bool IsCancelEnabled() const { return m_bCancelEnabled; }
    bool GetContinue() const { return m_bContinue; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CProgressCtrl m_Progress;
    CString m_strLayer;
    CString m_strEntity;
    CString m_strConfirmation;
    int m_nProgress = 0;
    bool m_bCancelEnabled = false;
    bool m_bContinue = true;
};
