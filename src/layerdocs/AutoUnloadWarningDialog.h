// CAutoUnloadWarningDialog: the modeless notice that a layer was unloaded without an answer.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Dialog.h"

/// Tells the user afterwards that a layer was unloaded because an unload request went
/// unanswered. Made, shown and destroyed by the layer document
/// (CLyrDoc::ShowAutoUnloadWarningDialog); OK and closing only hide it.
class CAutoUnloadWarningDialog : public CDialog
{
public:
    static constexpr UINT IDD = 10084;

    /// parent may be null.
    explicit CAutoUnloadWarningDialog(CWnd* parent = nullptr);
    ~CAutoUnloadWarningDialog() override;

    void SetMessage(const CString& text) { m_strMessage = text; }
    const CString& GetMessage() const { return m_strMessage; }

    /// Makes the (hidden) window from the library's resources.
    BOOL Create(UINT templateId, CWnd* parent = nullptr) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    CString m_strMessage;
};
