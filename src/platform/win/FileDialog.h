// CFileDialog: the open and save file dialog. Headless, it is a dialog whose state (folder,
// file name, filter) the user-interface service or a test script fills in; it ends with OK
// and a chosen path or with Cancel. Cancel is its default button, so an unattended run
// chooses nothing.
#pragma once

#include "platform/win/Dialog.h"

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

/// What the dialog shows and what the user chose, in the system's form where it matters.
struct OPENFILENAME_STATE
{
    CString lpstrTitle;       ///< caption; empty: the system's "Open" or "Save As"
    CString lpstrInitialDir;  ///< folder shown first
    CString lpstrDefExt;      ///< extension added to a name typed without one
    CString lpstrFilter;      ///< "text|pattern|...||" as MFC takes it
    DWORD Flags = 0;          ///< OFN_ flags
};

class CFileDialog : public CDialog
{
public:
    /// openFileDialog TRUE for an open dialog, FALSE for save. fileName is the name shown
    /// first; filter "text|pattern|...||".
    explicit CFileDialog(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                         CWnd* parent = nullptr);

    /// The dialog's settings; callers set the title and initial folder here before DoModal.
    OPENFILENAME_STATE m_ofn;

    BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
    /// The chosen file's full path (a name typed without folder is taken in the initial folder,
    /// and the default extension is added to a name without one).
    CString GetPathName() const;
    /// The chosen file's name with extension.
    CString GetFileName() const;
    /// The chosen file's extension, without the dot.
    CString GetFileExt() const;
    /// The name typed into the dialog: the user (or a test script) sets it before pressing OK.
    void SetFileName(const char* name) { m_strFileName = name ? name : ""; }
    CString GetTypedFileName() const { return m_strFileName; }

    BOOL OnInitDialog() override;
    /// OK with an empty name is ignored, as the system's dialog does.
    void OnOK() override;

private:
    BOOL m_bOpenFileDialog;
    CString m_strFileName;
};
