#include "siblings/entivel/SDOInterface.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/WholeFileReplace.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntivelFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// File layout: the 8 bytes "LSSDO\r\n\x1a" (a text transfer shows up as damage), a DWORD format
// version, the storage name, the coordinate-system block, the next free id, the object count,
// then per object its kind (LONG) and its record.
constexpr char kMagic[8] = {'L', 'S', 'S', 'D', 'O', '\r', '\n', '\x1a'};
constexpr DWORD kFormatVersion = 1;
constexpr DWORD_PTR kMaxObjects = 16u * 1024u * 1024u;

CString JoinPath(const CString& folder, const CString& name)
{
    CString path = folder;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/')
        path += "/";
    return path + name;
}

CString NativeFolder(const char* folder)
{
    // Folders read from layer files may carry Windows separators.
    CString text = folder ? folder : "";
    text.Replace('\\', '/');
    while (text.GetLength() > 1 && text[text.GetLength() - 1] == '/')
        text = text.Left(text.GetLength() - 1);
    return text;
}

bool SameObject(const CSDO& a, const CSDO& b)
{
    return a.GetID() == b.GetID() && a.GetType() == b.GetType();
}

} // namespace

// --- CSDOInterface ---------------------------------------------------------------------------

bool CSDOInterface::MapToPixel(SDOPt, POINT*)
{
    return false;
}

int CSDOInterface::TransformSDO(CSDO* object, const CTTransform& transform, const CTLengthUnit& fromUnit,
                                const CTLengthUnit& toUnit)
{
    return object ? object->Transform(transform, fromUnit, toUnit) : 1;
}

bool CSDOInterface::IsSDOObjectInRectangle(const CSDO& object, double minX, double minY, double maxX, double maxY,
                                           bool wholly)
{
    SDOBox rectangle;
    rectangle.Add(minX, minY);
    rectangle.Add(maxX, maxY);
    return wholly ? rectangle.Contains(object.GetBoundingBox()) : rectangle.Intersects(object.GetBoundingBox());
}

// --- The store -------------------------------------------------------------------------------

CString CSDOStructuredStorageInterface::GetSDOFilePath() const
{
    return JoinPath(m_strFolder, m_strStorageName + kFileExtension);
}

void CSDOStructuredStorageInterface::SetSDOFilePath(const char* folder)
{
    m_strFolder = NativeFolder(folder);
}

BOOL CSDOStructuredStorageInterface::Create(const char* folder, const char* storageName, const CTCoordSys* coordSys)
{
    Close();
    m_strFolder = NativeFolder(folder);
    m_strStorageName = storageName && *storageName ? storageName : kDefaultStorageName;
    m_CoordSys = coordSys ? *coordSys : CTCoordSys();
    m_dwNextID = 1;
    m_bOpen = true;
    m_bModified = true;
    if (!Save(TRUE)) {
        Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CSDOStructuredStorageInterface::Open(const char* folder, const char* storageName)
{
    const CString wantedFolder = NativeFolder(folder);
    const CString wantedName = storageName && *storageName ? storageName : kDefaultStorageName;
    if (m_bOpen && wantedFolder == m_strFolder && wantedName == m_strStorageName)
        return TRUE;
    Close();
    m_strFolder = wantedFolder;
    m_strStorageName = wantedName;
    const CString path = GetSDOFilePath();
    std::vector<unsigned char> bytes;
    if (!std::filesystem::is_regular_file(path.GetString()) ||
        !entivel_detail::ReadWholeFile(path.GetString(), bytes)) {
        m_strError.Format("The drawing-object file \"%s\" cannot be read.", path.GetString());
        return FALSE;
    }
    if (!ReadBytes(bytes, wantedName)) {
        m_strError.Format("The drawing-object file \"%s\" is damaged or holds another storage.", path.GetString());
        m_Objects.clear();
        return FALSE;
    }
    m_bOpen = true;
    m_bModified = false;
    m_strError.Empty();
    return TRUE;
}

BOOL CSDOStructuredStorageInterface::Save(BOOL always)
{
    if (!m_bOpen) {
        m_strError = "The drawing-object store is not open.";
        return FALSE;
    }
    if (!m_bModified && !always)
        return TRUE;
    const CString path = GetSDOFilePath();
    const std::vector<unsigned char> bytes = WriteBytes();
    int error = 0;
    if (m_strFolder.IsEmpty() || !ReplaceFileWhole(path, bytes.data(), bytes.size(), &error)) {
        m_strError.Format("The drawing-object file \"%s\" cannot be written: %s", path.GetString(),
                          m_strFolder.IsEmpty() ? "no folder was given" : std::strerror(error));
        return FALSE;
    }
    m_bModified = false;
    m_strError.Empty();
    return TRUE;
}

BOOL CSDOStructuredStorageInterface::Close()
{
    m_Objects.clear();
    m_dwNextID = 1;
    m_bOpen = false;
    m_bModified = false;
    return TRUE;
}

std::vector<unsigned char> CSDOStructuredStorageInterface::WriteBytes() const
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar.Write(kMagic, sizeof kMagic);
        ar << kFormatVersion << m_strStorageName;
        const_cast<CTCoordSys&>(m_CoordSys).Serialize(ar);
        ar << static_cast<DWORD>(m_dwNextID);
        ar.WriteCount(m_Objects.size());
        for (const auto& object : m_Objects) {
            ar << static_cast<LONG>(object->GetType());
            object->Serialize(ar);
        }
        ar.Close();
    }
    const BYTE* data = file.GetData();
    return std::vector<unsigned char>(data, data + file.GetLength());
}

bool CSDOStructuredStorageInterface::ReadBytes(const std::vector<unsigned char>& bytes, const char* storageName)
{
    std::vector<unsigned char> copy = bytes;
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    std::vector<std::unique_ptr<CSDO>> objects;
    CTCoordSys coordSys;
    DWORD nextID = 1;
    try {
        CArchive ar(&file, CArchive::load);
        char magic[sizeof kMagic] = {};
        if (ar.Read(magic, sizeof magic) != sizeof magic || std::memcmp(magic, kMagic, sizeof magic) != 0)
            return false;
        DWORD version = 0;
        CString name;
        ar >> version;
        if (version == 0 || version > kFormatVersion)
            return false;
        ar >> name;
        if (name != storageName)
            return false;
        coordSys.Serialize(ar);
        ar >> nextID;
        const DWORD_PTR count = ar.ReadCount();
        if (count > kMaxObjects)
            return false;
        for (DWORD_PTR i = 0; i < count; ++i) {
            LONG type = 0;
            ar >> type;
            std::unique_ptr<CSDO> object(CSDO::CreateOfType(type));
            if (!object)
                return false;
            object->Serialize(ar);
            nextID = std::max(nextID, object->GetID() + 1);
            objects.push_back(std::move(object));
        }
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    m_Objects = std::move(objects);
    m_CoordSys = coordSys;
    m_dwNextID = nextID;
    return true;
}

std::vector<std::unique_ptr<CSDO>>::iterator CSDOStructuredStorageInterface::Find(const CSDO& object)
{
    return std::find_if(m_Objects.begin(), m_Objects.end(),
                        [&](const std::unique_ptr<CSDO>& stored) { return SameObject(*stored, object); });
}

DWORD CSDOStructuredStorageInterface::Add(CSDO* object)
{
    if (!object || !m_bOpen)
        return 0;
    const DWORD id = m_dwNextID++;
    object->SetID(id);
    m_Objects.emplace_back(object->Clone());
    m_bModified = true;
    return id;
}

int CSDOStructuredStorageInterface::Delete(const CSDOList& objects)
{
    int removed = 0;
    for (const CSDO* object : objects) {
        if (!object)
            continue;
        auto found = Find(*object);
        if (found != m_Objects.end()) {
            m_Objects.erase(found);
            ++removed;
        }
    }
    if (removed > 0)
        m_bModified = true;
    return removed;
}

int CSDOStructuredStorageInterface::DeleteAll(int sdoType)
{
    const auto before = m_Objects.size();
    std::erase_if(m_Objects, [&](const std::unique_ptr<CSDO>& object) { return object->GetType() == sdoType; });
    const int removed = static_cast<int>(before - m_Objects.size());
    if (removed > 0)
        m_bModified = true;
    return removed;
}

int CSDOStructuredStorageInterface::Update(const CSDOList& objects)
{
    int updated = 0;
    for (const CSDO* object : objects) {
        if (!object)
            continue;
        auto found = Find(*object);
        if (found != m_Objects.end()) {
            found->reset(object->Clone());
            ++updated;
        }
    }
    if (updated > 0)
        m_bModified = true;
    return updated;
}

int CSDOStructuredStorageInterface::GetObjectCount(int sdoType) const
{
    return static_cast<int>(std::count_if(m_Objects.begin(), m_Objects.end(),
                                          [&](const auto& object) { return object->GetType() == sdoType; }));
}

const CSDO* CSDOStructuredStorageInterface::GetObjectAt(int index) const
{
    return index >= 0 && index < GetObjectCount() ? m_Objects[static_cast<size_t>(index)].get() : nullptr;
}

const CSDO* CSDOStructuredStorageInterface::Lookup(DWORD id) const
{
    for (const auto& object : m_Objects)
        if (object->GetID() == id)
            return object.get();
    return nullptr;
}

int CSDOStructuredStorageInterface::SearchPoint(double x, double y, double distance, int sdoType,
                                                CSDOList& found) const
{
    int count = 0;
    for (const auto& object : m_Objects) {
        if (object->GetType() != sdoType)
            continue;
        // The box rules out far objects before the exact distance is measured.
        const SDOBox& box = object->GetBoundingBox();
        if (box.IsEmpty() || x < box.minX - distance || x > box.maxX + distance || y < box.minY - distance ||
            y > box.maxY + distance)
            continue;
        if (object->DistanceTo(x, y) <= distance) {
            found.Add(object->Clone());
            ++count;
        }
    }
    return count;
}

int CSDOStructuredStorageInterface::SearchRectangle(const std::vector<SDOPt>& points, int sdoType,
                                                    CSDOList& found) const
{
    if (points.size() < 2)
        return 0;
    SDOBox box;
    for (const auto& p : points)
        box.Add(p.x, p.y);
    const std::vector<SDOPt> ring = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY},
                                     {box.minX, box.maxY}, {box.minX, box.minY}};
    return SearchPolygon(ring, sdoType, found);
}

int CSDOStructuredStorageInterface::SearchPolygon(const std::vector<SDOPt>& ring, int sdoType, CSDOList& found) const
{
    if (ring.size() < 3)
        return 0;
    std::vector<SDOPt> closed = ring;
    if (!(closed.front() == closed.back()))
        closed.push_back(closed.front());
    int count = 0;
    for (const auto& object : m_Objects) {
        if (object->GetType() == sdoType && object->IntersectsPolygon(closed)) {
            found.Add(object->Clone());
            ++count;
        }
    }
    return count;
}

BOOL CSDOStructuredStorageInterface::GrowExtents(double& maxY, double& minY, double& maxX, double& minX) const
{
    if (!m_bOpen)
        return FALSE;
    for (const auto& object : m_Objects) {
        const SDOBox& box = object->GetBoundingBox();
        if (box.IsEmpty())
            continue;
        minX = std::min(minX, box.minX);
        minY = std::min(minY, box.minY);
        maxX = std::max(maxX, box.maxX);
        maxY = std::max(maxY, box.maxY);
    }
    return TRUE;
}

BOOL CSDOStructuredStorageInterface::GetExtents(double& minX, double& minY, double& maxX, double& maxY) const
{
    SDOBox box;
    if (!m_bOpen || !GrowExtents(box.maxY, box.minY, box.maxX, box.minX) || box.IsEmpty())
        return FALSE;
    minX = box.minX;
    minY = box.minY;
    maxX = box.maxX;
    maxY = box.maxY;
    return TRUE;
}

BOOL CSDOStructuredStorageInterface::UpdateCoordinates(const CTCoordSys& newSystem)
{
    if (!m_bOpen)
        return FALSE;
    if (!m_CoordSys.isInitialized() || m_CoordSys == newSystem) {
        m_CoordSys = newSystem;
        m_bModified = true;
        return TRUE;
    }
    CTTransform transform;
    transform.setSourceSystem(m_CoordSys);
    transform.setTargetSystem(newSystem);
    if (transform.getInitError() != 0)
        return FALSE;
    const CTLengthUnit fromUnit(m_CoordSys.getUnitsType());
    const CTLengthUnit toUnit(newSystem.getUnitsType());
    // Work on copies so that one object that does not transform leaves the store unchanged.
    std::vector<std::unique_ptr<CSDO>> moved;
    moved.reserve(m_Objects.size());
    for (const auto& object : m_Objects) {
        std::unique_ptr<CSDO> copy(object->Clone());
        if (copy->Transform(transform, fromUnit, toUnit) != 0)
            return FALSE;
        moved.push_back(std::move(copy));
    }
    m_Objects = std::move(moved);
    m_CoordSys = newSystem;
    m_bModified = true;
    return TRUE;
}
