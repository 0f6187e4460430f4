/*
 * Keeps the list of open documents so that references to one layer share one document. A load
 * looks for an instance under the layer's key and attaches the reference to it; when there is
 * none, it opens a document, files it in a new instance and attaches to that. Creation files its
 * document the same way but refuses a path already filed. An instance leaves the list before it is
 * deleted, because its destructor detaches references. Documents loaded quietly stay outside the
 * list and belong to their caller.
 */
#include "layerdocs/LyrDocMgr.h"

#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "platform/components/NAAccessMgr.h"
#include "platform/mfc/Collections.h"
#include "platform/win/UIService.h"
#include "resources/StringTable.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/kestrane/LayerNameHelper.h"
#include "siblings/sorvik/PathFunctions.h"
#include "frame/LithoscapeDLLState.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

CProcessObject<CLyrDocMgr, ProcessObjectRank::DocumentManager> g_LyrDocMgr;

namespace {

// Line of the check-out audit file that names the layer folder on the server.
constexpr size_t kRemoteLayerPathLine = 11;
constexpr size_t kAuditFileLines = 13;

} // namespace

CLyrDocMgr::CLyrDocMgr()
{
    // A layer whose grants the access manager took drops its level before any window hears.
    COVNAAccessMgr::SetAccessTakenHandler([this](DWORD cookie) {
        for (POSITION pos = m_Instances.GetHeadPosition(); pos;) {
            CLyrDocInstance* instance = m_Instances.GetNext(pos);
            if (instance && instance->GetLyrDoc() && instance->GetLyrDoc()->GetLayerCookie() == cookie) {
                instance->AccessTaken();
                return;
            }
        }
    });
}

CLyrDocMgr::~CLyrDocMgr()
{
    // The handler captured this, so it is withdrawn first; a later notice would walk a list that
    // is being destroyed.
    COVNAAccessMgr::SetAccessTakenHandler(nullptr);
    while (!m_Instances.IsEmpty())
        delete m_Instances.RemoveHead();
}

CString CLyrDocMgr::MakeKey(const char* layerFile)
{
    return MakeAbsolutePath(layerFile);
}

CString CLyrDocMgr::CheckedOutLayerFile(const char* folder)
{
    // Binary mode keeps the CR LF pairs that the split below searches for; text mode on Windows
    // would reduce them to LF.
    std::ifstream in(BuildPathName(folder, "Audit.txt").GetString(), std::ios::binary);
    if (!in)
        return CString();
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // Lines end with CR LF; text after the last line end is not a line.
    std::vector<std::string> lines;
    for (size_t start = 0; lines.size() < kAuditFileLines;) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // Index 11 is the twelfth line, so a file with fewer than twelve ended lines names no layer.
    if (lines.size() <= kRemoteLayerPathLine)
        return CString();
    const std::string& line = lines[kRemoteLayerPathLine];
    const size_t tab = line.find('\t');
    // The path is what follows the first tab: in a line "ab", tab, "cd" the tab is at 2 and the
    // path starts at 3. A line with no tab, or with nothing after it, gives an empty result.
    if (tab == std::string::npos || tab + 1 >= line.size())
        return CString();
    return MakeVslFileName(line.substr(tab + 1).c_str());
}

CLyrDocInstance* CLyrDocMgr::FindInstance(const char* layerFile) const
{
    const CString key = MakeKey(layerFile);
    for (POSITION pos = m_Instances.GetHeadPosition(); pos;) {
        CLyrDocInstance* instance = m_Instances.GetNext(pos);
        // An instance keeps its path as it was given, so both sides are made canonical at each
        // lookup.
        if (MakeKey(instance->GetLayerFile()) == key)
            return instance;
    }
    return nullptr;
}

void CLyrDocMgr::RemoveInstance(CLyrDocInstance* instance)
{
    // The pointer is looked up before it is used, so null or an instance not in the list is
    // ignored.
    POSITION pos = m_Instances.Find(instance);
    if (!pos)
        return;
    m_Instances.RemoveAt(pos);
    delete instance;
}

int CLyrDocMgr::LoadDocObject(CLyrDocReference& reference, const char* layerFile, int allowUnloaded, int readOnly,
                              bool checkedOut)
{
    // A checked-out layer is known by its layer on the server: its local copy and the server
    // folder then share one document, and that document is filed under the same key.
    CString key = layerFile;
    if (checkedOut) {
        const CString remote = CheckedOutLayerFile(GetPathParent(layerFile, 0));
        if (!remote.IsEmpty())
            key = remote;
    }

    if (CLyrDocInstance* instance = FindInstance(key)) {
        CLyrDoc* document = instance->GetLyrDoc();
        if (!document)
            return 0;
        // With allowUnloaded set a frozen layer is shared as well; otherwise the user is told who
        // holds it and the load fails before the reference attaches.
        if (!allowUnloaded && document->IsLayerFrozen()) {
            CStringArray names;
            document->GetLayerInUseNames(names, 0);
            CString holder;
            // The text needs both entries; with fewer, holder stays empty and the message still
            // appears.
            if (names.GetSize() >= 2)
                holder.Format("%s on %s", names.GetAt(0), names.GetAt(1));
            CString format;
            {
                CLithoscapeDLLState resources;
                format.LoadString(10063);
            }
            CString text;
            text.FormatMessage(format, CLayerNameHelper::GetDisplayName(document->GetLayerName()), holder);
            AfxMessageBox(text);
            return 0;
        }
        reference.Attach(instance);
        if (readOnly && !reference.SetLayerStatus(mpLayerRead))
            return 0;
        return 1;
    }

    auto document = std::unique_ptr<CLyrDoc>(new CLyrDoc(layerFile));
    // The document takes the reference's logger before it opens, so the open can log; a
    // document that fails takes the logger with it.
    document->SetMessageLogger(reference.m_MessageLogger.Release());
    if (!document->Open(layerFile, allowUnloaded, readOnly))
        return 0;
    // Opened from layerFile but filed under key: for a checked-out layer the document reads the
    // local copy, while later loads find it by the server's path.
    auto* instance = new CLyrDocInstance(document.release(), key);
    m_Instances.AddTail(instance);
    reference.Attach(instance);
    return 1;
}

int CLyrDocMgr::CreateDocObject(CLyrDocReference& reference, const char* layerFile, const char* dataFolder,
                                DWORD typeId, const CTCoordSys& coordSys)
{
    if (FindInstance(layerFile))
        return 0;
    CString name = CLayerNameHelper::GetRelativePath(GetPathParent(layerFile, 0));
    // Outside a project there is no relative path, so the folder's own name serves instead.
    if (name.IsEmpty())
        name = GetPathParentWithoutPath(layerFile, 0);
    auto document = std::unique_ptr<CLyrDoc>(new CLyrDoc(layerFile));
    document->SetMessageLogger(reference.m_MessageLogger.Release());
    if (!document->Create(name, layerFile, dataFolder, typeId, coordSys))
        return 0;
    auto* instance = new CLyrDocInstance(document.release(), layerFile);
    m_Instances.AddTail(instance);
    reference.Attach(instance);
    return 1;
}

bool CLyrDocMgr::CanDisplayInCoordSys(const char* layerFile, const CTCoordSys& system) const
{
    const CLyrDocInstance* instance = FindInstance(layerFile);
    // Only an open, auto-projected document is asked. A layer that is not open also answers true,
    // so true does not mean that it is loaded.
    if (!instance || !instance->GetLyrDoc() || !instance->GetLyrDoc()->IsAutoProjected())
        return true;
    return instance->GetLyrDoc()->CanDisplayInCoordSys(system);
}

CLyrDoc* CLyrDocMgr::LoadDocObjectQuiet(const char* layerFile)
{
    auto document = std::unique_ptr<CLyrDoc>(new CLyrDoc());
    if (!CLyrDoc::LoadQuiet(layerFile, document.get()))
        return nullptr;
    return document.release();
}

void CLyrDocMgr::DeleteDocObjectQuiet(CLyrDoc* document)
{
    // A document with a cookie is connected at the access manager and may belong to an instance,
    // so only one with cookie 0 is deleted.
    if (document && document->GetLayerCookie() == 0)
        delete document;
}
