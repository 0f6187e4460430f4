// CImageFileInfo: image extensions, companion world files and the image's extent.
#include "sheets/ImageFileInfo.h"

#include "frame/LithoscapeDLLState.h"
#include "platform/com/OleException.h"
#include "platform/mfc/Collections.h"
#include "platform/win/UIService.h"
#include "siblings/sorvik/PathName.h"

#include <cctype>
#include <filesystem>

namespace {

// Supplies file-dialog filters for raster images and gathers what is known about one image: its
// folder and name, its world file, and its extent read through MapObjects automation objects.
// CreateFromFile only splits a path and looks for the world file, while Connect also opens the
// image, after which GetExtents can answer. Both go through FindWorldFile, which takes its
// candidate extensions from a table or, for extensions not listed there, from a letter rule.
// Disconnect releases the automation objects and serves the destructor, assignment and the failure
// paths of Connect, but leaves folder, name and world file as they were.
struct FilterPair
{
    const char* description;
    const char* pattern;
};

// IsThisAnImageExtension splits this text at each ";" and compares what follows the last dot, so
// every pattern needs a dot and no blanks around it. A repeated pattern does no harm there, as the
// first match ends the search.
constexpr const char* kImagePatterns =
    "*.hdr;*.adf;*.img;*.ovr;*.l;*.bil;*.bip;*.bmp;*.dib;*.bsq;*.tif;*.gis;*.lan;*.tif;*.tff;*.tiff;*.gif;*.rlc;"
    "*.jpg;*.jpeg;*.jp2;*.sid;*.ntf;*.rs;*.ras;*.sun;*.svf";

constexpr FilterPair kFilterPairs[] = {
    {"All Image Files", kImagePatterns},
    {"ARC/INFO Grid (*.hdr; *.adf)", "*.hdr;*.adf"},
    {"ADRG (*.img; *.ovr; *.l)", "*.img;*.ovr;*.l"},
    {"ASRP/USRP (*.img; *.ovr; *.l)", "*.img; *.ovr; *.l"},
    {"BIL (*.bil)", "*.bil"},
    {"BIP (*.bip)", "*.bip"},
    {"BMP (*.bmp; *.dib)", "*.bmp;*.dib"},
    {"BSQ (*.bsq)", "*.bsq"},
    {"CRP (*.tif)", "*.tif"},
    {"ERDAS IMAGINE (*.gis; *.lan)", "*.gis;*.lan"},
    {"GeoTIFF (*.tif; *.tff; *.tiff)", "*.tif;*.tff;*.tiff"},
    {"GIF (*.gif)", "*.gif"},
    {"IMPELL (*.rlc)", "*.rlc"},
    {"JFIF (*.jpg; *.jpeg)", "*.jpg;*.jpeg"},
    {"MrSID (*.sid)", "*.sid"},
    {"NITF *.ntf", "*.ntf"},
    {"Sun rasterfiles (*.rs; *.ras; *.sun)", "*.rs;*.ras;*.sun"},
    {"SVF (*.svf)", "*.svf"},
    {"TIFF (*.tif; *.tff; *.tiff)", "*.tif;*.tff;*.tiff"},
    {"All (*.*)", "*.*"},
};

// The text is gathered in a std::string because it holds NULs between its parts. The CString must
// then be made with an explicit length: built from the bare pointer it would end at the first NUL,
// after "All Image Files".
CString BuildNulFilter()
{
    std::string text;
    for (const FilterPair& pair : kFilterPairs) {
        text += pair.description;
        text += '\0';
        text += pair.pattern;
        text += '\0';
    }
    text += '\0';
    text += '\0';
    return CString(text.data(), static_cast<int>(text.size()));
}

struct WorldFileEntry
{
    const char* images;       // image extensions, separated by blanks
    const char* candidates;   // world-file extensions, in order
};

// Image extensions are written in lower case with their dot, since GetPossibleWFExtensions lowers
// its input before comparing. The first entry that matches ends the search, so an extension
// belongs in one entry only. Candidate order matters too: FindWorldFile takes the first that
// exists.
constexpr WorldFileEntry kWorldFiles[] = {
    {".bil", ".blw"},
    {".bip", ".bpw"},
    {".bmp .dib", ".bpw .bmpw"},
    {".bsq", ".bqw"},
    {".tif .tiff .tff", ".tfw"},
    {".gis .lan", ".lnw .gsw"},
    {".gif", ".gfw"},
    {".rlc", ".rlw"},
    {".jpg", ".jgw"},
    {".jp2", ".j2w"},
    {".sid", ".sdw"},
    {".ntf", ".nfw"},
    {".sun .ras .rs", ".rsw .snw"},
    {".svf", ".sfw"},
};

// The terminating NUL is handled like a blank, so the last word is stored before the loop ends.
// Empty words are dropped, which lets repeated blanks pass; ".bmp .dib" gives two words and an
// empty text gives none.
std::vector<std::string> Words(const char* text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (!*c)
                break;
        } else {
            word += *c;
        }
    }
    return words;
}

CString Joined(const CString& folder, const CString& name)
{
    // An empty folder gets no separator, otherwise a bare name would turn into a path from the
    // root. Either kind of trailing separator is accepted, so the folder that CreateFromFile keeps
    // with its separator does not get a second one.
    CString path = folder;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/' && path[path.GetLength() - 1] != '\\')
        path += "/";
    return path + name;
}

// The source and description of an automation exception, as the user is told them.
CString DispatchText(const COleDispatchException& e)
{
    CString text;
    if (!e.m_strSource.IsEmpty())
        text = e.m_strSource + " - ";
    text += e.m_strDescription.IsEmpty() ? CString("unknown error") : e.m_strDescription;
    return text;
}

void ShowDispatchException(const COleDispatchException& e)
{
    // The help context is passed on only when the exception names a help file, as the number has
    // no meaning without one.
    AfxMessageBox(DispatchText(e), MB_OK, e.m_strHelpFile.IsEmpty() ? 0 : e.m_dwHelpContext);
}

} // namespace

// A const at namespace scope would normally be private to this file; the extern declarations in
// the header give both texts external linkage. Their initialisers read constexpr tables, which are
// ready before any dynamic initialisation runs.
const CString g_strImageExtensions = kImagePatterns;
const CString g_strImageFileFilter = BuildNulFilter();

CString ImageFileDialogFilter()
{
    CString filter;
    for (const FilterPair& pair : kFilterPairs) {
        filter += pair.description;
        filter += "|";
        filter += pair.pattern;
        filter += "|";
    }
    // Each pair already ends in "|", so this one makes the closing "||" that marks the end of the
    // list.
    filter += "|";
    return filter;
}

CImageFileInfo::CImageFileInfo(const CImageFileInfo& other)
{
    CopyFrom(other);
}

CImageFileInfo& CImageFileInfo::operator=(const CImageFileInfo& other)
{
    // Without this test, assigning an object to itself would release its map objects before they
    // could be copied.
    if (this != &other) {
        // CopyFrom sets a holder only where the source has one, so the old holders must be emptied
        // first or they would survive next to the new names.
        Disconnect();
        CopyFrom(other);
    }
    return *this;
}

void CImageFileInfo::CopyFrom(const CImageFileInfo& other)
{
    // Each driver copy holds a reference of its own.
    if (other.m_pDataConnection)
        m_pDataConnection = std::make_unique<COleDispatchDriver>(*other.m_pDataConnection);
    if (other.m_pGeoDataset)
        m_pGeoDataset = std::make_unique<COleDispatchDriver>(*other.m_pGeoDataset);
    if (other.m_pImageLayer)
        m_pImageLayer = std::make_unique<CMoImageLayer>(*other.m_pImageLayer);
    if (other.m_pExtent)
        m_pExtent = std::make_unique<CMoRectangle>(*other.m_pExtent);
    m_bConnected = other.m_bConnected;
    m_strFolder = other.m_strFolder;
    m_strName = other.m_strName;
    m_strWorldFile = other.m_strWorldFile;
    m_bHasWorldFile = other.m_bHasWorldFile;
}

CImageFileInfo::~CImageFileInfo()
{
    Disconnect();
}

bool CImageFileInfo::IsThisAnImageExtension(CString& ext)
{
    std::string patterns = kImagePatterns;
    size_t start = 0;
    // The last pattern has no ";" after it, so its end is the text's size and start then becomes
    // size + 1, which stops the loop. With "jpg" the pattern "*.jpg" matches; ".jpg" matches
    // nothing, because the dot is not part of what is compared.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        const size_t dot = pattern.rfind('.');
        if (dot != std::string::npos && CString(pattern.substr(dot + 1).c_str()).CompareNoCase(ext) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<CString> CImageFileInfo::WorldFileExtensionsOf(const CString& ext)
{
    // A scratch object is needed only because GetPossibleWFExtensions is not static. The exemption
    // of ".tif" and ".adf" is not consulted here, so ".tif" still yields ".tfw".
    CImageFileInfo info;
    CStringList list;
    CString extension = ext;
    info.GetPossibleWFExtensions(list, extension);
    std::vector<CString> result;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        result.push_back(list.GetNext(pos));
    return result;
}

bool CImageFileInfo::DoesThisExtensionNeedAWorldFile(CString ext)
{
    // The dot is part of the comparison, and ".tiff" and ".tff" are not exempt: for them
    // FindWorldFile insists on a ".tfw".
    return ext.CompareNoCase(".tif") != 0 && ext.CompareNoCase(".adf") != 0;
}

void CImageFileInfo::GetPossibleWFExtensions(CStringList& list, CString& ext)
{
    CString lowered = ext;
    lowered.MakeLower();
    for (const WorldFileEntry& entry : kWorldFiles) {
        for (const std::string& image : Words(entry.images)) {
            if (lowered == image.c_str()) {
                for (const std::string& candidate : Words(entry.candidates))
                    list.AddTail(candidate.c_str());
                return;
            }
        }
    }
    // Any other extension: its first letter with its second-to-last letter, then with its
    // last letter, each followed by "w".
    const std::string letters = lowered.GetLength() > 1 ? std::string(lowered.GetString() + 1) : std::string();
    // An empty extension, or a lone dot, adds no candidates.
    if (letters.empty())
        return;
    // For ".jpeg", which the table lacks, the letters are j, e and g, giving ".jew" and then
    // ".jgw". A single letter serves in all positions, so ".l" gives ".llw" twice.
    const char first = letters.front();
    const char secondToLast = letters.size() >= 2 ? letters[letters.size() - 2] : letters.back();
    list.AddTail((std::string(".") + first + secondToLast + "w").c_str());
    list.AddTail((std::string(".") + first + letters.back() + "w").c_str());
}

bool CImageFileInfo::FindWorldFile(const CString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    // A dot before the last separator belongs to a folder name: "maps.v2/scan" has no extension
    // and its base is the whole path.
    const CString base = dot > slash ? path.Left(dot) : path;
    CString ext = dot > slash ? path.Mid(dot) : CString();

    if (DoesThisExtensionNeedAWorldFile(ext)) {
        m_bHasWorldFile = true;
        CStringList candidates;
        GetPossibleWFExtensions(candidates, ext);
        CString listText;
        for (POSITION pos = candidates.GetHeadPosition(); pos;) {
            const CString candidate = candidates.GetNext(pos);
            // The first existing candidate wins, so a ".bmp" with both ".bpw" and ".bmpw" beside
            // it uses the ".bpw".
            if (Sorvik::CPathName(base + candidate).Exists()) {
                m_strWorldFile = Sorvik::CPathName(base + candidate).GetPath();
                return true;
            }
            if (!listText.IsEmpty())
                listText += " or ";
            // Names already tried are gathered for the message, for example ".bpw" or ".bmpw",
            // each in quotes.
            listText += "\"" + candidate + "\"";
        }
        // None of them is there: the image has no world file.
        m_bHasWorldFile = false;
        m_strWorldFile.Empty();
        CString message;
        {
            CLithoscapeDLLState state;
            CString format;
            format.LoadString(10057);
            message.FormatMessage(format.GetString(), path.GetString(), listText.GetString());
        }
        AfxMessageBox(message, MB_OK);
        return false;
    }
    if (ext.CompareNoCase(".tif") == 0) {
        // For ".tif" the world file is optional: a ".tfw" is recorded when present, and the answer
        // is true either way.
        const Sorvik::CPathName worldFile(base + ".tfw");
        if (worldFile.Exists()) {
            m_strWorldFile = worldFile.GetPath();
            m_bHasWorldFile = true;
        }
        return true;
    }
    m_bHasWorldFile = false;
    return true;
}

bool CImageFileInfo::CreateFromFile(CString& path)
{
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    // With no separator slash is -1, so the folder becomes empty and the name is the whole path.
    m_strFolder = path.Left(slash + 1);
    m_strName = path.Mid(slash + 1);
    return FindWorldFile(path);
}

long CImageFileInfo::Connect(CString& folder, CString& name)
{
    // An open connection is kept without comparing folder or name; call Disconnect first to switch
    // to another image.
    if (m_bConnected)
        return 0;
    try {
        auto connection = std::make_unique<COleDispatchDriver>();
        COleException error;
        // A failed creation is turned into a COleException, so that the handler below reports it
        // and cleans up. E_FAIL stands in when no code was filled in.
        if (!connection->CreateDispatch("MapObjects2.DataConnection", &error))
            AfxThrowOleException(error.m_sc ? error.m_sc : E_FAIL);
        m_pDataConnection = std::move(connection);
        // FALSE makes this driver borrow the pointer: m_pDataConnection keeps the reference, and a
        // second release when driver goes out of scope would be one too many.
        CMoDataConnection driver(m_pDataConnection->m_lpDispatch, FALSE);
        driver.SetDatabase(folder);
        // The returned reference is taken over by the new holder. Finding no dataset is not a
        // failure, as the image layer below is opened from its path.
        if (LPDISPATCH found = driver.FindGeoDataset(name))
            m_pGeoDataset = std::make_unique<COleDispatchDriver>(found, TRUE);

        auto layer = std::make_unique<CMoImageLayer>();
        if (!layer->CreateDispatch("MapObjects2.ImageLayer")) {
            Disconnect();
            return E_FAIL;
        }
        m_pImageLayer = std::move(layer);
        const CString path = Joined(folder, name);
        m_pImageLayer->SetFile(path);
        m_strFolder = folder;
        m_strName = name;
        // Setting the file does not prove that it can be read as an image, so validity is asked
        // for afterwards, and a refused file undoes the whole connection.
        if (!m_pImageLayer->GetValid()) {
            CString text;
            {
                CLithoscapeDLLState state;
                text.LoadString(10059);
            }
            AfxMessageBox(text, MB_OK);
            Disconnect();
            return E_FAIL;
        }
        m_bConnected = true;
    } catch (COleDispatchException* e) {
        // MFC exceptions are caught by pointer and must be freed with Delete once their text has
        // been shown. CException comes last because it is the base class and would otherwise catch
        // the others.
        ShowDispatchException(*e);
        e->Delete();
        Disconnect();
        return E_FAIL;
    } catch (COleException* e) {
        e->ReportError();
        e->Delete();
        Disconnect();
        return E_FAIL;
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("Unhandled error occurred accessing MapObjects.\nLithoscape::CImageFileInfo::Connect()", MB_OK);
        Disconnect();
        return E_FAIL;
    }
    // The world file is checked only after the image has opened. When a required one is missing
    // FindWorldFile has already told the user, and the finished connection is taken down again.
    if (!FindWorldFile(Joined(folder, name))) {
        Disconnect();
        return E_FAIL;
    }
    // A null extent leaves m_pExtent empty; Connect still returns 0, but GetExtents will then
    // answer E_FAIL.
    if (LPDISPATCH extent = m_pImageLayer->GetExtent())
        m_pExtent = std::make_unique<CMoRectangle>(extent, TRUE);
    return 0;
}

long CImageFileInfo::Disconnect()
{
    // Each object is released before its holder goes, so that a release that raises is
    // reported here rather than in a destructor.
    auto releaseAll = [this] {
        // Objects go in the reverse order of their making: extent, layer, dataset, connection.
        for (COleDispatchDriver* driver : {static_cast<COleDispatchDriver*>(m_pExtent.get()),
                                           static_cast<COleDispatchDriver*>(m_pImageLayer.get()), m_pGeoDataset.get(),
                                           m_pDataConnection.get()})
            if (driver && driver->m_lpDispatch) {
                // A release that raises is not tried again on the same object.
                LPDISPATCH object = driver->DetachDispatch();
                // The pointer was detached before this call, so the holder is already empty if the
                // release raises. A second pass then skips this object and goes on to the
                // remaining ones.
                object->Release();
            }
    };
    long result = 0;
    const char* const unhandled = "Unhandled error occurred accessing MapObjects.\nLithoscape::ImageFileInfo::Disconnect()";
    try {
        releaseAll();
    } catch (CMemoryException* e) {
        e->ReportError();
        e->Delete();
        result = E_FAIL;
    } catch (COleDispatchException* e) {
        ShowDispatchException(*e);
        e->Delete();
        result = E_FAIL;
        try {
            // If the layer's release raised, the extent and layer are detached by now, and this
            // pass frees the dataset and the connection. A further exception is dropped, since the
            // user has already had one message.
            releaseAll();
        } catch (CException* again) {
            again->Delete();
        } catch (...) {
        }
    } catch (COleException* e) {
        e->ReportError();
        e->Delete();
        result = E_FAIL;
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox(unhandled, MB_OK);
        result = E_FAIL;
    } catch (...) {
        AfxMessageBox(unhandled, MB_OK);
        result = E_FAIL;
    }
    // The holders go whatever happened above, so the object always ends up disconnected, and
    // calling this again finds nothing to release.
    m_pExtent.reset();
    m_pImageLayer.reset();
    m_pGeoDataset.reset();
    m_pDataConnection.reset();
    m_bConnected = false;
    return result;
}

long CImageFileInfo::GetExtents(double& top, double& bottom, double& right, double& left)
{
    if (!m_bConnected || !m_pExtent)
        return E_FAIL;
    // The edges are written one by one, so after E_FAIL some of the outputs may already have
    // changed; use them only when the result is 0.
    try {
        top = m_pExtent->GetTop();
        bottom = m_pExtent->GetBottom();
        right = m_pExtent->GetRight();
        left = m_pExtent->GetLeft();
        return 0;
    } catch (COleException* e) {
        e->ReportError();
        e->Delete();
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("Unhandled error occurred accessing MapObjects.\nLithoscape::ImageFileInfo::GetExtents()", MB_OK);
    }
    return E_FAIL;
}

CString CImageFileInfo::GetCompanionWorldFilename() const
{
    // m_strWorldFile holds the full path found by FindWorldFile; only its last part is returned.
    return Sorvik::CPathName(m_strWorldFile).GetFileName();
}

CString CImageFileInfo::GetMainImageFile() const
{
    return Joined(m_strFolder, m_strName);
}
