/*
 * Implements a file dialog without a template or controls: the choice is the name held in
 * m_strFileName, and OK or Cancel ends it. GetPathName builds the full path from that name, the
 * initial directory and the default extension, and the other getters derive their results from it.
 */
#include "platform/win/FileDialog.h"

#include <filesystem>

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : CDialog(0, parent), m_bOpenFileDialog(openFileDialog), m_strFileName(fileName ? fileName : "")
{
    m_ofn.lpstrDefExt = defExt ? defExt : "";
    m_ofn.lpstrFilter = filter ? filter : "";
    m_ofn.Flags = flags;
}

BOOL CFileDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_ofn.lpstrTitle.IsEmpty())
        SetWindowText(m_ofn.lpstrTitle);
    else
        SetWindowText(m_bOpenFileDialog ? "Open" : "Save As");
    // Nothing is chosen unless someone chooses it.
    SetDefID(IDCANCEL);
    return TRUE;
}

// OK without a name leaves the dialog open.
void CFileDialog::OnOK()
{
    if (m_strFileName.IsEmpty())
        return;
    EndDialog(IDOK);
}

CString CFileDialog::GetPathName() const
{
    if (m_strFileName.IsEmpty())
        return CString();
    std::filesystem::path path(m_strFileName.GetString());
    if (path.is_relative() && !m_ofn.lpstrInitialDir.IsEmpty())
        path = std::filesystem::path(m_ofn.lpstrInitialDir.GetString()) / path;
    // With the directory "/tmp" and default extension "txt", "report" becomes "/tmp/report.txt";
    // "report.csv" keeps its own extension.
    if (!path.has_extension() && !m_ofn.lpstrDefExt.IsEmpty()) {
        path += '.';
        path += m_ofn.lpstrDefExt.GetString();
    }
    return CString(path.string().c_str());
}

CString CFileDialog::GetFileName() const
{
    return CString(std::filesystem::path(GetPathName().GetString()).filename().string().c_str());
}

CString CFileDialog::GetFileExt() const
{
    std::string ext = std::filesystem::path(GetPathName().GetString()).extension().string();
    // extension() includes the dot, which is dropped here.
    return CString(ext.empty() ? "" : ext.substr(1).c_str());
}
