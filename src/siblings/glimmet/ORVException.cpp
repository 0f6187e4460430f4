/*
 * Builds, copies and shows the error object of the layer operations. The Init calls each replace
 * the code, help context, inserts and text together, taking the text from the fixed message table,
 * a string resource or another exception. Inserts are merged into the text at that moment, so
 * GetErrorMessage and ReportError work from the finished string. ReportError turns to other texts
 * only when that string is empty.
 */
#include "siblings/glimmet/ORVException.h"

#include "platform/win/UIService.h"

#include <algorithm>
#include <cstring>
#include <iterator>

IMPLEMENT_DYNAMIC(CORVException, CException)

namespace {

struct MessageEntry
{
    HRESULT code;
    const char* text;
};

// %1 and %2 stand for the inserts the raising operation passes.
constexpr MessageEntry kMessages[] = {
    {3, "The folder %1 could not be made because a folder above it does not exist."},
    {5, "The folder %1 could not be made because access to its parent folder was denied."},
    {orv::kNotExclusive, "The new layer was created, but it could not be opened for exclusive use."},
    {orv::kReferenceInUse, "The layer reference is already attached to a layer."},
    {orv::kUnknownLayerType, "The layer type is not one of the known layer types."},
    {orv::kDocumentNotCreated, "The layer document could not be created."},
    {orv::kFolderNotMade, "The layer folder %1 could not be made."},
    {orv::kPathIsFile, "The path %1 names a file, not a folder."},
    {orv::kLayerInUse, "The layer %1 is in use by %2."},
    {orv::kCancelled, "The layer %1 was not replaced."},
    {orv::kSchemaTooOld, "The layer file was written by a release too old to be read."},
    {orv::kNotALayer, "The folder %1 holds no layer file."},
    {orv::kPathNotInProject, "The layer %1 is not part of the current project."},
    {orv::kNotOpened, "The layer %1 could not be opened; the reason was shown to the user."},
};

// Returns a pointer into the static table, or null when no entry has the code, which lets callers
// tell a known code from a generic one.
const MessageEntry* FindMessageEntry(HRESULT code)
{
    auto it = std::find_if(std::begin(kMessages), std::end(kMessages),
                           [code](const MessageEntry& e) { return e.code == code; });
    return it == std::end(kMessages) ? nullptr : it;
}

CString FillInserts(const CString& format, const std::vector<CString>& inserts)
{
    // Two values are passed however many inserts exist, so a placeholder without an insert is
    // filled with an empty string. The pointers borrow from inserts and hold only while it is
    // unchanged.
    const char* values[2] = {inserts.size() > 0 ? inserts[0].GetString() : "",
                             inserts.size() > 1 ? inserts[1].GetString() : ""};
    CString text;
    text.FormatInserts(format, values, 2);
    return text;
}

std::vector<CString> InsertList(LPCSTR insert1, LPCSTR insert2)
{
    std::vector<CString> inserts;
    // An element for insert1 goes in even when only insert2 was given, which keeps insert2 at
    // index 1 and so matched to %2.
    if (insert1 || insert2) {
        inserts.emplace_back(insert1);
        if (insert2)
            inserts.emplace_back(insert2);
    }
    return inserts;
}

} // namespace

CORVException::CORVException() = default;

CORVException::CORVException(HRESULT code, LPCSTR insert1, LPCSTR insert2)
{
    InitFromMessageTable(code, insert1, insert2);
}

// The base is built anew with TRUE, MFC's auto-delete flag, instead of being copied from other, so
// Delete frees a copy made with new.
CORVException::CORVException(const CORVException& other)
    : CException(TRUE), m_code(other.m_code), m_nHelpContext(other.m_nHelpContext), m_inserts(other.m_inserts),
      m_strMessage(other.m_strMessage)
{
}

CORVException& CORVException::operator=(const CORVException& other)
{
    m_code = other.m_code;
    m_nHelpContext = other.m_nHelpContext;
    m_inserts = other.m_inserts;
    m_strMessage = other.m_strMessage;
    return *this;
}

CORVException::~CORVException() = default;

void CORVException::InitFromMessageTable(HRESULT code, LPCSTR insert1, LPCSTR insert2)
{
    m_code = code;
    m_nHelpContext = 0;
    // Code 0 drops the inserts and the text even if inserts were passed; the two exception-based
    // Init calls use this as their reset.
    m_inserts = code == 0 ? std::vector<CString>() : InsertList(insert1, insert2);
    m_strMessage = code == 0 ? CString() : FillInserts(GetMessageTableEntry(code), m_inserts);
}

void CORVException::InitFromStringTable(UINT stringId, HRESULT code, UINT helpContext, BOOL formatInserts,
                                        LPCSTR insert1, LPCSTR insert2)
{
    m_code = code;
    m_nHelpContext = helpContext;
    m_inserts = InsertList(insert1, insert2);
    CString entry;
    entry.LoadString(stringId);
    // Without formatInserts the entry stays literal, yet the inserts are still kept for
    // GetInserts.
    m_strMessage = formatInserts ? FillInserts(entry, m_inserts) : entry;
}

void CORVException::InitFromArchiveException(const CArchiveException* e)
{
    // Resetting first means a null exception leaves an empty error, not the previous one.
    InitFromMessageTable(0);
    if (!e)
        return;
    m_code = E_FAIL;
    m_strMessage = e->GetErrorMessage();
}

void CORVException::InitFromFileException(const CFileException* e)
{
    // After the reset, a positive system error such as 5 becomes 0x80070005. That differs from the
    // plain code 5 in the message table, so the text comes from the exception itself.
    InitFromMessageTable(0);
    if (!e)
        return;
    // A Win32 error as an HRESULT: facility 7 with the error in the low word.
    m_code = e->m_lOsError > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(e->m_lOsError) & 0xFFFFu))
                               : E_FAIL;
    m_strMessage = e->GetErrorMessage();
}

BOOL CORVException::GetErrorMessage(char* buffer, UINT maxChars, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = m_nHelpContext;
    if (buffer && maxChars > 0) {
        // One place is kept for the terminator: with maxChars 4, "Error" is copied as "Err". The
        // maxChars > 0 test also stops maxChars - 1 from wrapping around.
        const size_t n = std::min<size_t>(static_cast<size_t>(m_strMessage.GetLength()), maxChars - 1);
        std::memcpy(buffer, m_strMessage.GetString(), n);
        buffer[n] = '\0';
    }
    return m_strMessage.IsEmpty() ? FALSE : TRUE;
}

int CORVException::ReportError(UINT type, UINT messageId)
{
    if (type == static_cast<UINT>(-1))
        type = MB_OK | MB_ICONEXCLAMATION;
    // Works on a copy, so the fallback texts are shown without being stored in the error.
    CString text = m_strMessage;
    if (text.IsEmpty() && messageId != 0)
        text.LoadString(messageId);
    // The last resort is the raw table entry, in which %1 and %2 stay unfilled.
    if (text.IsEmpty())
        text = GetMessageTableEntry(m_code);
    return AfxMessageBox(text, type, m_nHelpContext);
}

CString CORVException::GetMessageTableEntry(HRESULT code)
{
    if (const MessageEntry* entry = FindMessageEntry(code))
        return CString(entry->text);
    CString text;
    // The unsigned cast prints the bit pattern of a negative HRESULT, so E_FAIL gives 0x80004005.
    text.Format("Error 0x%08X occurred.", static_cast<unsigned>(code));
    return text;
}

bool CORVException::HasMessageTableEntry(HRESULT code)
{
    return FindMessageEntry(code) != nullptr;
}
