// Opening, loading and storing the layer file of a document; the checks of a layer folder's
// files and the messages shared by every file operation of the documents.
#include "layerdocs/LyrDoc.h"

#include "frame/Edition.h"
#include "frame/LithoscapeDLLState.h"
#include "layerdocs/LayerDocsHelpers.h"
#include "layerdocs/LayerXml.h"
#include "frame/StatLayerTypes.h"
#include "frame/Utilities.h"
#include "platform/win/WholeFileReplace.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Clock.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "siblings/farlith/KivMsgBox.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/sorvik/PathFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open is tried once and then up to five more times with 200 ms between tries, so a short-lived
// lock gets about one second to clear before the user hears of it.
constexpr int kOpenRetries = 5;
constexpr DWORD kOpenRetryWaitMs = 200;
// DoModal returns the id of the pressed button. The open loops compare it with this value only, so
// any other result counts as giving up.
constexpr int kRetryButton = 888;
constexpr int kCancelButton = 2;

// The extensions of the files a layer folder may hold, in the order they are checked.
constexpr const char* kLayerFileExtensions[] = {"vsl", "prm", "xsl", "imp", "z",   "dat", "log",
                                                "emf", "shp", "shx", "dbf", "sbn", "sbx", "cpg"};

// The arguments are copies, so trimming leaves the caller's strings alone. Trailing separators and
// letter case don't count: "/Data/Soil/" and "/data/soil" are the same folder. Separators inside
// the path are not unified, so "a/b" and "a\b" differ.
bool SameFolder(CString a, CString b)
{
    a.TrimRight("/\\");
    b.TrimRight("/\\");
    return a.CompareNoCase(b) == 0;
}

// The layer folder is a folder of the layer file's path.
CString FolderOf(const char* layerFile)
{
    return GetPathParent(layerFile, 0);
}

// Readable and writable as the file's mode bits say (root passes every access() test).
bool CanRead(const char* path, const struct stat& status)
{
    return ::access(path, R_OK) == 0 && (status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH));
}

// One write bit for owner, group or others is enough, but access() must agree. For root, a file of
// mode 0444 passes access() yet has none of the bits in 0222, so it is still reported as not
// writable.
bool CanWrite(const char* path, const struct stat& status)
{
    return ::access(path, W_OK) == 0 && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

bool HasExtension(const char* name, const char* extension)
{
    // Only the part after the last dot counts, in any letter case: "roads.shp.LOG" is a "log"
    // file, not a "shp" file. A name whose only dot comes first, such as ".log", has no extension
    // here.
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name && ::strcasecmp(dot + 1, extension) == 0;
}

} // namespace

// --- Messages ---------------------------------------------------------------------------------

int CLyrDoc::DisplayRetryCancelDialog(const char* caption, const char* text, const char* fileName)
{
    CKivMsgBox box(CWnd::GetSafeOwner());
    box.SetTitle(caption);
    CString message(text);
    CString tail;
    // A null file name is shown as an empty pair of quotes, since passing null to a %s format is
    // undefined.
    tail.Format("\n'%s'\n\nDo you wish to try again?", fileName ? fileName : "");
    box.SetMessage(message + tail);
    box.AddButton(kRetryButton, "&Retry", TRUE, FALSE);
    box.AddButton(kCancelButton, "&Cancel", FALSE, TRUE);
    return static_cast<int>(box.DoModal());
}

// The exception stays the caller's: it is only read here, and callers that caught it by pointer
// delete it afterwards. A null exception, or one that gives no text, leaves just the context and
// the path in the message.
void CLyrDoc::DisplayExceptionMessage(CException* e, const char* caption, const char* context, const char* path)
{
    CString text(context);
    char message[2048] = {};
    CString tail;
    if (e && e->GetErrorMessage(message, sizeof message))
        tail.Format("\n'%s'\n\n%s", path ? path : "", message);
    else
        tail.Format("\n'%s'", path ? path : "");
    text += tail;
    SafeMessageBox(text, caption, MB_OK | MB_ICONEXCLAMATION);
}

// Returns TRUE with the file open, or FALSE after the user has been told why, so callers need no
// message of their own. Choosing Retry starts a whole new round: one open at once, then the five
// delayed ones.
BOOL CLyrDoc::EnsureOpenFile(CFile& file, const char* path, UINT flags)
{
    for (;;) {
        CFileException error;
        if (file.Open(path, flags, &error))
            return TRUE;
        for (int attempt = 0; attempt < kOpenRetries; ++attempt) {
            ::Sleep(kOpenRetryWaitMs);
            // The record is cleared before each try, so the cause tested after the loop belongs to
            // the last try and not to an earlier one.
            error = CFileException();
            if (file.Open(path, flags, &error))
                return TRUE;
        }
        // Only a sharing violation is worth asking about, because another user may finish with the
        // file. Other causes, such as a missing file, end with the plain error message once the
        // delayed tries have failed.
        if (error.m_cause == CFileException::sharingViolation &&
            DisplayRetryCancelDialog("Error Opening Layer Document", "Another user is writing to the file:", path) ==
                kRetryButton)
            continue;
        DisplayExceptionMessage(&error, "Error Opening Layer", "Error Opening Layer Document", path);
        return FALSE;
    }
}

// --- Folder checks ----------------------------------------------------------------------------

BOOL CLyrDoc::IsLayer(const char* folder)
{
    struct stat status{};
    // The folder counts as a layer as soon as the path made by MakeVslFileName exists; the content
    // is not looked at.
    return ::stat(MakeVslFileName(folder), &status) == 0 ? TRUE : FALSE;
}

BOOL CLyrDoc::IsValidLayerTypeName(const char* name)
{
    return CStatLayerTypes::GetLayerTypes().IsExistingName(name);
}

// Builds one entry for each problem found and returns them as one text. The append helper is the
// only place that clears ok, so ok is 1 exactly when the report is empty. A folder that can't be
// opened adds no entry.
CString CLyrDoc::ValidateFiles(const char* folder, int& ok)
{
    ok = 1;
    CString report;
    auto append = [&](const CString& line) {
        report += line;
        report += "\n";
        ok = 0;
    };
    // The folder is read once per extension, which groups the report in the order of the extension
    // table. The extensions differ and only the last one of a name counts, so a file is checked
    // under one extension at most.
    for (const char* extension : kLayerFileExtensions) {
        DIR* dir = ::opendir(folder && *folder ? folder : ".");
        if (!dir)
            continue;
        std::vector<CString> names;
        while (const dirent* entry = ::readdir(dir))
            if (HasExtension(entry->d_name, extension))
                names.emplace_back(entry->d_name);
        ::closedir(dir);
        // The order in which readdir returns names is unspecified; sorting gives the same report
        // for the same files.
        std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
        for (const CString& name : names) {
            const CString path = BuildPathName(folder, name);
            struct stat status{};
            CString line;
            // The name was listed a moment ago, so this happens when the file has been removed
            // since, or when the name is a symbolic link whose target is gone.
            if (::stat(path, &status) != 0) {
                line.Format("File '%s' does not exist.", name);
                append(line);
                continue;
            }
            if (S_ISDIR(status.st_mode))
                continue;
            const bool readable = CanRead(path, status);
            const bool writable = CanWrite(path, status);
            if (readable && writable)
                continue;
            if (!readable) {
                line.Format("You do not have read permission for file '%s'", name);
                append(line);
            }
            if (!writable) {
                // A file that can be read but not written gets the read-only advice. One that can
                // be neither read nor written gets two entries, for the read and the write
                // permission.
                if (readable)
                    line.Format("File '%s' is read-only.\nEnsure that all files in the '%s' folder are not read-only.",
                                name, folder);
                else
                    line.Format("You do not have write permission for file '%s'", name);
                append(line);
            }
        }
    }
    return report;
}

// --- Reading --------------------------------------------------------------------------------

BOOL CLyrDoc::GetType(const char* layerFile, DWORD& typeId, DWORD* schema)
{
    // Reads only the first eight bytes and never builds a document. The open follows the same
    // retry scheme as EnsureOpenFile, but the final message carries the system's error text. Both
    // outputs are set only on success; after FALSE they keep the caller's values.
    CFile file;
    for (;;) {
        CFileException error;
        bool opened = file.Open(layerFile, CFile::modeRead | CFile::shareDenyWrite, &error);
        for (int attempt = 0; !opened && attempt < kOpenRetries; ++attempt) {
            ::Sleep(kOpenRetryWaitMs);
            error = CFileException();
            opened = file.Open(layerFile, CFile::modeRead | CFile::shareDenyWrite, &error);
        }
        if (opened)
            break;
        if (error.m_cause == CFileException::sharingViolation &&
            DisplayRetryCancelDialog("Error Opening Layer Document", "Another user is writing to the file:",
                                     layerFile) == kRetryButton)
            continue;
        CString context("Error Opening Layer Document");
        // Zero or a negative value means there is no system error to describe, so the message then
        // goes without that extra text.
        const int systemError = error.m_lOsError > 0 ? static_cast<int>(error.m_lOsError) : 0;
        if (systemError != 0) {
            CString tail;
            tail.Format("\n\n%s", std::strerror(systemError));
            context += tail;
        }
        // The system's text is already part of the context, so no exception is passed; otherwise
        // the message would give a second description of the same error.
        DisplayExceptionMessage(nullptr, "Error Opening Layer", context, layerFile);
        return FALSE;
    }

    unsigned char header[8] = {};
    UINT read = 0;
    try {
        read = file.Read(header, sizeof header);
    } catch (CException* e) {
        e->Delete();
        // A failed read is handled like a file that is too short: both end in the one message
        // below.
        read = 0;
    }
    if (read != sizeof header) {
        DisplayExceptionMessage(nullptr, "Error Opening Layer", "Unable to read the layer type id from the file:",
                                layerFile);
        return FALSE;
    }
    // Puts four bytes together with the lowest first, whatever the byte order of the machine. The
    // casts come before the shifts because a byte would otherwise be promoted to int, and shifting
    // it by 24 could reach the sign bit.
    auto word = [&](int at) {
        return static_cast<DWORD>(header[at]) | static_cast<DWORD>(header[at + 1]) << 8 |
               static_cast<DWORD>(header[at + 2]) << 16 | static_cast<DWORD>(header[at + 3]) << 24;
    };
    if (schema)
        *schema = word(0);
    // The type id is the low half of the second word. Bytes 05 00 01 00 at offset 4 give
    // 0x00010005, and the mask leaves 5.
    typeId = word(4) & 0xFFFF;
    return TRUE;
}

// Reads the attribute record and the sheets straight into this document. Nothing is rolled back
// when reading fails part way, so after false the document must not be taken as loaded.
bool CLyrDoc::LoadFile(const char* layerFile, bool quiet)
{
    CFile file;
    if (!EnsureOpenFile(file, layerFile, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    try {
        CArchive ar(&file, CArchive::load, kArchiveBufferSize);
        // The record comes first and the sheets second, the same order in which ReplaceLayerFile
        // writes them; a change to one side needs the same change to the other.
        m_Attributes.Load(ar, pfAll);
        // Compared as soon as the record has supplied both paths. DoDeleteObjectGroup relies on
        // this flag later: it considers deleting a sheet's data files only while the flag is 0.
        m_bDataFolderDiffers = SameFolder(m_Attributes.GetDataPath(), m_Attributes.GetLayerPath()) ? 0 : 1;
        SerializeSheets(ar);
        ar.Close();
        file.Close();
    } catch (CException* e) {
        // Only memory, archive and file exceptions have their own text shown. Others are reported
        // as an unknown error without details. Exceptions caught by pointer must be released with
        // Delete, also when quiet.
        const bool known = e->IsKindOf(RUNTIME_CLASS(CMemoryException)) ||
                           e->IsKindOf(RUNTIME_CLASS(CArchiveException)) || e->IsKindOf(RUNTIME_CLASS(CFileException));
        if (!quiet)
            DisplayExceptionMessage(known ? e : nullptr, "Error Opening Layer",
                                    known ? "Error Opening Layer Document" : "Unknown Error Opening Layer Document",
                                    layerFile);
        e->Delete();
        return false;
    } catch (...) {
        if (!quiet)
            DisplayExceptionMessage(nullptr, "Error Opening Layer", "Unknown Error Opening Layer Document", layerFile);
        return false;
    }
    return true;
}

bool CLyrDoc::Load(const char* layerFile)
{
    CLithoscapeDLLState guard;
    // Nothing below runs for a document that failed to load, so a half-read record can't be
    // written back over the layer file.
    if (!LoadFile(layerFile, false))
        return false;
    // Layer files of the first sheet-list version carry the corrections themselves.
    if (!m_EntityCorrections.IsRead())
        LoadEntityCorrections();
    // A load that brought the record up to date leaves the document modified. Only a document
    // that may write its layer file stores it now; others leave the file as it is and store it
    // when they reach write access and drop from it.
    if (m_bModified && HaveVslWriteAccess())
        Store();
    return true;
}

BOOL CLyrDoc::LoadQuiet(const char* layerFile, CLyrDoc* doc)
{
    if (!doc)
        return FALSE;
    // The flag covers just the LoadFile call and ends as false, whatever it was before. Because
    // LoadFile is used and not Load, neither LoadEntityCorrections nor the store after an update
    // runs here.
    doc->SetQuietLoad(true);
    const bool loaded = doc->LoadFile(layerFile, true);
    doc->SetQuietLoad(false);
    return loaded ? TRUE : FALSE;
}

// Loads the record alone into the caller's object, with flag choosing the part to load, and stops
// before the sheets. It uses no document state. After FALSE the object may be partly filled.
BOOL CLyrDoc::LoadAttributes(const char* layerFile, CLayerAttributes& attributes, PartialFlag flag)
{
    CLithoscapeDLLState guard;
    CFile file;
    if (!EnsureOpenFile(file, layerFile, CFile::modeRead | CFile::shareDenyWrite))
        return FALSE;
    try {
        CArchive ar(&file, CArchive::load, kArchiveBufferSize);
        attributes.Load(ar, flag);
        ar.Close();
        file.Close();
    } catch (CException* e) {
        const bool known = e->IsKindOf(RUNTIME_CLASS(CMemoryException)) ||
                           e->IsKindOf(RUNTIME_CLASS(CArchiveException)) || e->IsKindOf(RUNTIME_CLASS(CFileException));
        DisplayExceptionMessage(known ? e : nullptr, "Error Opening Layer",
                                known ? "Error Opening Layer Document" : "Unknown Error Opening Layer Document",
                                layerFile);
        e->Delete();
        return FALSE;
    } catch (...) {
        DisplayExceptionMessage(nullptr, "Error Opening Layer", "Unknown Error Opening Layer Document", layerFile);
        return FALSE;
    }
    return TRUE;
}

// --- Opening --------------------------------------------------------------------------------

bool CLyrDoc::Open(const char* layerFile, int allowUnloaded, int readOnly)
{
    // Without a known host the steps for recovery, naming and read access are skipped and the file
    // is simply loaded. With a host, a document without a cookie is refused. A document that is
    // already open is refused in both cases.
    const bool hostKnown = !COVProjectInfo::Host().IsEmpty();
    if ((m_dwCookie == 0 && hostKnown) || m_nLevel != mpLayerClosed)
        return false;

    bool freeze = false;
    if (hostKnown) {
        m_Attributes.SetPaths(layerFile, GetPathParent(layerFile, 1), m_Attributes.GetStoredDataPath());
        const CString folder = FolderOf(layerFile);
        // This runs before access is requested and before the file is read, so the load below
        // doesn't start while an interrupted check-out is unsettled.
        if (!RecoverInterruptedCheckOut(folder))
            return false;
        CString name = CLayerNameHelper::GetRelativePath(folder);
        if (name.IsEmpty())
            name = GetPathParentWithoutPath(layerFile, 0);
        m_Attributes.SetLayerName(name);
        if (!GetReadAccess(allowUnloaded, readOnly)) {
            // Second chance for callers that accept an unloaded layer: ordinary read access was
            // refused, so only the unloaded kind is asked for, and the document opens frozen.
            if (!allowUnloaded || !g_AccessManager.GetUnloadedReadAccess(m_dwCookie, m_hAccessEvent))
                return false;
            freeze = true;
        }
    }

    mpLayerAccess target = readOnly ? mpLayerRead : mpLayerVslRead;
    // Without a freeze, the value found here is written back at the end, whatever the calls in
    // between did to the member. With a freeze, the level the caller wanted is kept there instead
    // and the document opens at mpLayerVslRead: for readOnly = 1, mpLayerRead is remembered.
    mpLayerAccess frozen = m_nFrozenLevel;
    if (freeze) {
        frozen = target;
        target = mpLayerVslRead;
    }
    if (!Load(layerFile))
        return false;
    // The sheets are still closed: a coordinate-system change cut short is settled now.
    if (!SettleCoordSysChange())
        return false;
    if (!SetLayerAccess(target, false))
        return false;
    if (target >= mpLayerRead)
        CheckForMetadataChanges();
    m_nFrozenLevel = frozen;
    return true;
}

bool CLyrDoc::HasCheckOutAuditFile(const char* folder)
{
    return RegularFileExists(BuildPathName(folder, "Audit.txt"));
}

// --- Storing --------------------------------------------------------------------------------

BOOL CLyrDoc::Store()
{
    CLithoscapeDLLState guard;
    const CString target = m_Attributes.GetArchivePath();

    // A deferred store skips the layer file, still saves the entity corrections and returns TRUE.
    // TRUE is therefore no proof that the layer file was written, and m_bModified stays as it was.
    if (!m_bStoreDeferred) {
        // Only a document with write access to its layer file writes it: another client may be
        // writing it while this one only reads.
        if (!HaveVslWriteAccess() || target.IsEmpty())
            return FALSE;

        // Holding the old file open exclusively makes sure nobody else has it open while it
        // is replaced. A layer file that does not exist yet needs no such guard.
        CFile holder;
        struct stat status{};
        if (::stat(target, &status) == 0) {
            CFileException error;
            if (!holder.Open(target, CFile::modeReadWrite | CFile::shareExclusive, &error)) {
                int ok = 1;
                // Before the user is asked to retry, the folder is checked for permission
                // problems, which waiting won't cure. Only when none is found does EnsureOpenFile
                // go on with its retries.
                const CString report = ValidateFiles(GetPathParent(target, 0), ok);
                if (!ok) {
                    CString text;
                    text.Format("Access to the layer '%s' was denied.\n\n%s", GetLayerName(), report);
                    ::MessageBox(MainWindowHandle(), text, "Layer Access Error", MB_OK | MB_ICONSTOP);
                    return FALSE;
                }
                if (!EnsureOpenFile(holder, target, CFile::modeReadWrite | CFile::shareExclusive))
                    return FALSE;
            }
        }

        if (InvalidExtents())
            RecreateExtents();

        // On failure the modified flag stays set, so a later store can try again, and the
        // corrections are not saved either.
        if (!ReplaceLayerFile(target))
            return FALSE;
        // The old file is held until the new one is in place. Abort closes it without raising an
        // error, so a finished replacement can't be reported as failed.
        holder.Abort();
        // A checked-out document stays marked as modified even after its layer file has been
        // written.
        if (!m_Attributes.IsCheckedOut())
            m_bModified = FALSE;
    }
    SaveEntityCorrections();
    return TRUE;
}

bool CLyrDoc::ReplaceLayerFile(const CString& target)
{
    // The new content is made in memory and replaces the file whole: a failure at any point,
    // or a crash, leaves the old file.
    CMemFile file(64 * 1024);
    // The record names the layer file it lives in.
    file.SetFilePath(target);
    try {
        CArchive ar(&file, CArchive::store, kArchiveBufferSize);
        m_Attributes.Store(ar);
        SerializeSheets(ar);
        // Closing the archive flushes its buffer into the memory file. Without it, GetData and
        // GetLength below could miss the end of the record.
        ar.Close();
    } catch (CException* e) {
        const bool known = e->IsKindOf(RUNTIME_CLASS(CMemoryException)) ||
                           e->IsKindOf(RUNTIME_CLASS(CArchiveException)) || e->IsKindOf(RUNTIME_CLASS(CFileException));
        DisplayExceptionMessage(known ? e : nullptr, "Error Saving Layer",
                                known ? "Error Saving Layer Document" : "Unknown Error Saving Layer Document", target);
        e->Delete();
        return false;
    } catch (...) {
        DisplayExceptionMessage(nullptr, "Error Saving Layer", "Unknown Error Saving Layer Document", target);
        return false;
    }

    int errorNumber = 0;
    if (!ReplaceFileWhole(target, file.GetData(), static_cast<size_t>(file.GetLength()), &errorNumber)) {
        // The errno value is turned into a file exception so that this failure is worded like the
        // other file errors.
        CFileException error(CFileException::ErrnoToException(errorNumber), CFileException::ErrnoToOsError(errorNumber),
                             target);
        DisplayExceptionMessage(&error, "Error Saving Layer", "Error Saving Layer Document", target);
        return false;
    }
    // The companion follows the layer file; its failure leaves the new layer file in place.
    if (Edition::HasXmlCompanion())
        WriteLayerXmlCompanion(target, m_Attributes);
    return true;
}

// Writes the coordinate system as text to Layer.prj. With no coordinate system, or none that can
// be put into text, an existing file is left as it is.
void CLyrDoc::WriteProjectionFile(const CString& folder) const
{
    const CTCoordSys* system = GetCoordSys();
    CString text;
    if (!system || !system->createEBNFString(text) || text.IsEmpty())
        return;
    CString path;
    path.Format("%s/Layer.prj", folder);
    if (FILE* existing = std::fopen(path, "rb")) {
        std::string content;
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, existing)) > 0)
            content.append(buffer, count);
        std::fclose(existing);
        // Equal content is not written again, which keeps the file's time stamp. The file was read
        // in binary mode, so a difference in line endings alone also counts as a change.
        if (content == text.GetString())
            return;
    }
    // The projection file is a convenience for other programs; it is replaced whole and a
    // failure leaves the old one (or none) without troubling the user.
    ReplaceFileWhole(path, text.GetString(), static_cast<size_t>(text.GetLength()));
}
