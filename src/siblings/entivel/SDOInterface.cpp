/*
 * Keeps the drawing objects of one layer folder in memory, reads and writes them as a single file,
 * and searches, reprojects and draws them. Create or Open must succeed before objects can be
 * added, saved, reprojected or drawn. Edits change the object list and set m_bModified; the disk
 * is written only through Save, which takes the whole store from WriteBytes, while Open loads it
 * through ReadBytes. Drawing sends map points through ToPixel, which uses either the conversion
 * lent by the caller or the MapToPixel override.
 */
#include "siblings/entivel/SDOInterface.h"

#include "platform/ScopeGuard.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/WholeFileReplace.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntivelFiles.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// File layout: the 8 bytes "LSSDO\r\n\x1a" (a text transfer shows up as damage), a DWORD format
// version, the storage name, the coordinate-system block, the next free id, the object count,
// then per object its kind (LONG) and its record.
constexpr char kSdoMagic[8] = {'L', 'S', 'S', 'D', 'O', '\r', '\n', '\x1a'};
// ReadBytes accepts versions from 1 up to this value, so a change to the layout needs a higher
// number here and a branch there for the older files.
constexpr DWORD kSdoFormatVersion = 1;
// Limit of 16,777,216 objects, applied when a file is read.
constexpr DWORD_PTR kMaxObjects = 16u * 1024u * 1024u;

// Adds a slash only when the folder lacks one, so "/maps" and "/maps/" give the same path. An
// empty folder yields the bare name, which is why Save tests for an empty folder before writing.
CString JoinFolderPath(const CString& folder, const CString& name)
{
    CString path = folder;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != '/')
        path += "/";
    return path + name;
}

// Brings a folder to one spelling, because Open and SetSDOFilePath compare folders as text:
// "C:\maps\" becomes "C:/maps". Null becomes the empty string, and the length test keeps a lone
// "/" from being trimmed away.
CString NativeFolder(const char* folder)
{
    // Folders read from layer files may carry Windows separators.
    CString text = folder ? folder : "";
    text.Replace('\\', '/');
    while (text.GetLength() > 1 && text[text.GetLength() - 1] == '/')
        text = text.Left(text.GetLength() - 1);
    return text;
}

// Identity is the id together with the kind, not the geometry, so an edited copy still matches the
// stored object it came from. Update depends on this.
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
    // The file name is derived from the storage name, and ReadBytes checks the same name inside
    // the file, so the two have to agree.
    return JoinFolderPath(m_strFolder, m_strStorageName + kFileExtension);
}

void CSDOStructuredStorageInterface::SetSDOFilePath(const char* folder)
{
    // Normalized before the comparison, so that the same folder written with backslashes or a
    // trailing slash does not mark the store as modified.
    const CString wanted = NativeFolder(folder);
    // An open store pointed elsewhere has not been saved there yet.
    if (m_bOpen && wanted != m_strFolder)
        m_bModified = true;
    m_strFolder = wanted;
}

BOOL CSDOStructuredStorageInterface::Create(const char* folder, const char* storageName, const CTCoordSys* coordSys)
{
    // The previous store is dropped first, unsaved changes included, and it stays closed even if
    // this call then fails.
    Close();
    m_strFolder = NativeFolder(folder);
    m_strStorageName = storageName && *storageName ? storageName : kDefaultStorageName;
    m_CoordSys = coordSys ? *coordSys : CTCoordSys();
    m_dwNextID = 1;
    // Objects drawn earlier are never wiped by starting a store over them.
    if (std::filesystem::exists(GetSDOFilePath().GetString())) {
        m_strError.Format("The drawing-object file \"%s\" exists already.", GetSDOFilePath().GetString());
        return FALSE;
    }
    // Save refuses a store that is not open, so the flag has to be set before the first write. If
    // that write fails, Close takes it back but leaves the error text from Save for the caller.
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
    // Returning here keeps unsaved edits; rereading the file would discard them.
    if (m_bOpen && wantedFolder == m_strFolder && wantedName == m_strStorageName)
        return TRUE;
    // From here on a failure leaves the store closed, with the folder and name already set to the
    // ones asked for.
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
    const CString path = GetSDOFilePath();
    // Unchanged is only "saved" while the file is there to hold it.
    if (!m_bModified && !always && std::filesystem::is_regular_file(path.GetString()))
        return TRUE;
    const std::vector<unsigned char> bytes = WriteBytes();
    int error = 0;
    // The empty folder is tested first, so the replace is not attempted with a bare file name,
    // which would land in the current directory.
    if (m_strFolder.IsEmpty() || !ReplaceFileWhole(path, bytes.data(), bytes.size(), &error)) {
        m_strError.Format("The drawing-object file \"%s\" cannot be written: %s", path.GetString(),
                          m_strFolder.IsEmpty() ? "no folder was given" : std::strerror(error));
        return FALSE;
    }
    // Cleared only after the file has been replaced. A failed write returns earlier with the flag
    // still set, so a later Save tries again.
    m_bModified = false;
    m_strError.Empty();
    return TRUE;
}

// Resets the objects, the id counter and the flags, but not the folder, name, coordinate system or
// error text. Create relies on the error text surviving.
BOOL CSDOStructuredStorageInterface::Close()
{
    m_Objects.clear();
    m_dwNextID = 1;
    m_bOpen = false;
    m_bModified = false;
    return TRUE;
}

// The order of the fields must match ReadBytes step by step, since the format has no tags or
// lengths by which a reader could find its place again.
std::vector<unsigned char> CSDOStructuredStorageInterface::WriteBytes() const
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar.Write(kSdoMagic, sizeof kSdoMagic);
        ar << kSdoFormatVersion << m_strStorageName;
        // Serialize handles both directions and so is not const; the archive is storing here,
        // which makes this the writing direction.
        const_cast<CTCoordSys&>(m_CoordSys).Serialize(ar);
        ar << static_cast<DWORD>(m_dwNextID);
        ar.WriteCount(m_Objects.size());
        for (const auto& object : m_Objects) {
            // The kind goes ahead of the record because ReadBytes must create an object of the
            // right class before it can let that object read itself.
            ar << static_cast<LONG>(object->GetType());
            object->Serialize(ar);
        }
        // The archive buffers its output, so it must be closed before the bytes are taken from the
        // memory file below.
        ar.Close();
    }
    const BYTE* data = file.GetData();
    // Copied out because the buffer belongs to the memory file and goes away with it on return.
    return std::vector<unsigned char>(data, data + file.GetLength());
}

// Parses into local variables and assigns the members only at the very end, so any failure leaves
// the store's contents as they were.
bool CSDOStructuredStorageInterface::ReadBytes(const std::vector<unsigned char>& bytes, const char* storageName)
{
    // CMemFile wants a writable buffer and the input is const. The copy is declared before the
    // file so that it outlives it.
    std::vector<unsigned char> copy = bytes;
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    std::vector<std::unique_ptr<CSDO>> objects;
    CTCoordSys coordSys;
    DWORD nextID = 1;
    try {
        CArchive ar(&file, CArchive::load);
        char magic[sizeof kSdoMagic] = {};
        // A file shorter than the 8 bytes fails on the length, before the comparison counts.
        if (ar.Read(magic, sizeof magic) != sizeof magic || std::memcmp(magic, kSdoMagic, sizeof magic) != 0)
            return false;
        DWORD version = 0;
        CString name;
        ar >> version;
        if (version == 0 || version > kSdoFormatVersion)
            return false;
        ar >> name;
        // A file renamed from "A.sdo" to "B.sdo" and opened as "B" is refused here, because its
        // header still says "A".
        if (name != storageName)
            return false;
        coordSys.Serialize(ar);
        ar >> nextID;
        const DWORD_PTR count = ar.ReadCount();
        // Every object takes more than a byte, so a count above the file's size is damage.
        if (count > kMaxObjects || count > bytes.size())
            return false;
        for (DWORD_PTR i = 0; i < count; ++i) {
            LONG type = 0;
            ar >> type;
            // Records carry no length, so one of an unknown kind cannot be skipped; the whole read
            // is given up instead.
            std::unique_ptr<CSDO> object(CSDO::CreateOfType(type));
            if (!object)
                return false;
            object->Serialize(ar);
            // Keeps new ids clear of the loaded ones even if the stored counter is too low: a
            // counter of 5 and an object with id 9 give 10.
            nextID = std::max(nextID, object->GetID() + 1);
            objects.push_back(std::move(object));
        }
        ar.Close();
    } catch (CException* e) {
        // MFC exceptions are thrown by pointer, and the handler that stops one has to delete it.
        e->Delete();
        return false;
    }
    m_Objects = std::move(objects);
    m_CoordSys = coordSys;
    m_dwNextID = nextID;
    return true;
}

// Returns the end iterator when nothing matches. Erasing invalidates iterators, so Delete calls
// this anew for each listed object.
std::vector<std::unique_ptr<CSDO>>::iterator CSDOStructuredStorageInterface::Find(const CSDO& object)
{
    return std::find_if(m_Objects.begin(), m_Objects.end(),
                        [&](const std::unique_ptr<CSDO>& stored) { return SameObject(*stored, object); });
}

DWORD CSDOStructuredStorageInterface::Add(CSDO* object)
{
    if (!object || !m_bOpen)
        return 0;
    // The counter only goes up while the store is open and is saved with it, so ids of deleted
    // objects are not handed out again: after adding 1, 2 and 3 and deleting 3, the next is 4.
    const DWORD id = m_dwNextID++;
    // Set before cloning, so the caller's object and the stored copy share the id and the caller
    // can later pass its object to Update or Delete. The caller keeps ownership of what it passed
    // in.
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
        // An object listed twice is counted once, as the second search no longer finds it.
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
            // The clone is made before the old object is released, and it takes the same slot, so
            // the drawing order does not change. An object listed twice is counted twice, and its
            // last entry wins.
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

// The pointer is good only until that object is updated or deleted, or the store is closed,
// reopened or reprojected.
const CSDO* CSDOStructuredStorageInterface::GetObjectAt(int index) const
{
    return index >= 0 && index < GetObjectCount() ? m_Objects[static_cast<size_t>(index)].get() : nullptr;
}

// The id alone is enough here, unlike in Find, because Add numbers all kinds from one counter.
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
        // The box is widened by the distance on each side. With a box from x 10 to 20 and a
        // distance of 5, a point at x 26 is skipped, while one at x 24 goes on to the exact test.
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
    // The box becomes a closed ring of five points, so rectangles and polygons share one
    // intersection test. The points (5,1) and (2,4) give corners (2,1), (5,1), (5,4), (2,4) and
    // (2,1) again.
    const std::vector<SDOPt> ring = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY},
                                     {box.minX, box.maxY}, {box.minX, box.minY}};
    return SearchPolygon(ring, sdoType, found);
}

int CSDOStructuredStorageInterface::SearchPolygon(const std::vector<SDOPt>& ring, int sdoType, CSDOList& found) const
{
    if (ring.size() < 3)
        return 0;
    // IntersectsPolygon is handed a ring whose last point repeats the first. A triangle given as
    // three points becomes four; a ring already closed is left as it is.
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

// The parameters run maxY, minY, maxX, minX, unlike GetExtents. All four are double references, so
// the compiler does not notice a mix-up. The values passed in count as part of the result.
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
    // A new box collects the extents. If it is still empty afterwards, no object had any extent,
    // and the caller's values are left untouched.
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
    // Tested before anything is converted, so asking for the current system again does not mark
    // the store as modified.
    if (m_CoordSys == newSystem)
        return TRUE;
    if (!m_CoordSys.isInitialized()) {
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
    // Objects and system are replaced together, since the next reprojection takes m_CoordSys as
    // the system the stored coordinates are in.
    m_Objects = std::move(moved);
    m_CoordSys = newSystem;
    m_bModified = true;
    return TRUE;
}

// --- Drawing ---------------------------------------------------------------------------------

BOOL CSDOStructuredStorageInterface::Draw(CDC* dc, int sdoType, const std::vector<DWORD>* selected)
{
    if (!dc || !m_bOpen || !OnBeginDraw(dc, sdoType))
        return FALSE;
    // Converting one default point tests whether the mapping works at all. It comes after
    // OnBeginDraw, so that hook has already run when MapToPixel is first asked.
    POINT probe{};
    // Nothing is converted, and nothing drawn, before a window is known.
    if (!ToPixel(SDOPt{}, &probe))
        return FALSE;
    BOOL result = TRUE;
    // Store order is drawing order: objects added later are painted over earlier ones.
    for (const auto& object : m_Objects) {
        if (object->GetType() != sdoType)
            continue;
        const BOOL isSelected =
            selected && std::find(selected->begin(), selected->end(), object->GetID()) != selected->end();
        if (!OnDrawObject(dc, object.get(), isSelected))
            continue;
        if (!DrawSDO(dc, *object)) {
            result = FALSE;
            // Leaves the loop rather than the method, so OnEndDraw still runs after an object
            // could not be drawn.
            break;
        }
    }
    OnEndDraw(dc, sdoType);
    return result;
}

bool CSDOStructuredStorageInterface::ToPixel(SDOPt point, POINT* pixel)
{
    return m_pToPixel ? (*m_pToPixel)(point, pixel) : MapToPixel(point, pixel);
}

BOOL CSDOStructuredStorageInterface::Draw(CDC* dc, int sdoType, const std::function<bool(SDOPt, POINT*)>& toPixel)
{
    // The conversion is only borrowed for this call, so the pointer must not outlive it. Putting
    // back the previous value, not null, lets a hook start a nested drawing without losing the
    // outer one's conversion.
    const auto* before = m_pToPixel;
    m_pToPixel = &toPixel;
    const CScopeGuard restore([this, before] { m_pToPixel = before; });
    // The cast picks the overload that takes a selection; with null, every object is reported as
    // not selected.
    return Draw(dc, sdoType, static_cast<const std::vector<DWORD>*>(nullptr));
}

// Selects a pen and brush, draws according to the kind, then restores the device context. Once
// these are selected, a failed conversion only clears the converted flag instead of returning, so
// the restoring lines at the end are always reached.
bool CSDOStructuredStorageInterface::DrawSDO(CDC* dc, const CSDO& object)
{
    if (!dc)
        return false;
    auto toPixel = [this](const SDOPt& p, POINT& pixel) { return ToPixel(p, &pixel); };

    const CSDOLineDesc& line = object.GetLineDesc();
    CPen pen(line.m_nStyle, line.m_nWidth, line.m_Color);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush fillBrush;
    const CSDOFillDesc* fill = object.GetFillDesc();
    CGdiObject* oldBrush = nullptr;
    // Open shapes are never filled, whatever their fill says. They get the hollow brush, which
    // leaves the background showing through.
    if (fill && fill->IsFilled() && object.IsClosed()) {
        if (fill->m_nType == 2)
            fillBrush.CreateHatchBrush(fill->m_nHatch, fill->m_ForeColor);
        else
            fillBrush.CreateSolidBrush(fill->m_ForeColor);
        // The cast chooses the overload returning CGdiObject*, the same type SelectStockObject
        // gives, so one variable can hold the old brush from either branch.
        oldBrush = dc->SelectObject(static_cast<CGdiObject*>(&fillBrush));
    } else {
        oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
    }

    bool converted = true;
    switch (object.GetType()) {
    case sdoCircle: {
        const auto& circle = static_cast<const CSDOCircle&>(object);
        const SDOPt c = circle.GetCenterPoint();
        POINT centre{}, rim{};
        // The radius is measured in pixels, between the converted centre and a converted point on
        // the rim, so it follows the scale and any rotation of the mapping. A centre at (100,100)
        // and a rim at (130,140) give 50, hence a box from (50,50) to (150,150).
        converted = toPixel(c, centre) && toPixel(SDOPt{c.x + circle.GetRadius(), c.y}, rim);
        if (converted) {
            const int r = static_cast<int>(std::lround(std::hypot(rim.x - centre.x, rim.y - centre.y)));
            dc->Ellipse(centre.x - r, centre.y - r, centre.x + r, centre.y + r);
        }
        break;
    }
    case sdoEllipse: {
        const auto& ellipse = static_cast<const CSDOEllipse&>(object);
        const SDOPt c = ellipse.GetCenterPoint();
        POINT centre{}, right{}, top{};
        // Half the width and half the height are converted separately, so the two axes may have
        // different scales.
        converted = toPixel(c, centre) && toPixel(SDOPt{c.x + ellipse.GetWidth() / 2.0, c.y}, right) &&
                    toPixel(SDOPt{c.x, c.y + ellipse.GetHeight() / 2.0}, top);
        if (converted) {
            const int w = static_cast<int>(std::lround(std::hypot(right.x - centre.x, right.y - centre.y)));
            const int h = static_cast<int>(std::lround(std::hypot(top.x - centre.x, top.y - centre.y)));
            const RECT box{centre.x - w, centre.y - h, centre.x + w, centre.y + h};
            if (ellipse.GetRotation() == 0) {
                dc->Ellipse(&box);
            } else {
                // GDI's Ellipse cannot draw a tilted shape, so the outline is four Bezier curves:
                // one start point plus three points for each, 13 in all. PolyBezier alone would
                // only stroke it; recording it as a path lets the brush fill it too.
                POINT bezier[13];
                CreateRotatedEllipse(box, ellipse.GetRotation(), centre, bezier);
                dc->BeginPath();
                dc->PolyBezier(bezier, 13);
                dc->EndPath();
                dc->StrokeAndFillPath();
            }
        }
        break;
    }
    case sdoRectangle: {
        const auto& rectangle = static_cast<const CSDORectangle&>(object);
        const SDOPt c = rectangle.GetCenterPoint();
        POINT topLeft{}, bottomRight{};
        // Map y grows upward and pixel y downward, so the top edge is at plus half the height.
        // Centre (10,10), width 4 and height 2 give the corners (8,11) and (12,9).
        converted = toPixel(SDOPt{c.x - rectangle.GetWidth() / 2.0, c.y + rectangle.GetHeight() / 2.0}, topLeft) &&
                    toPixel(SDOPt{c.x + rectangle.GetWidth() / 2.0, c.y - rectangle.GetHeight() / 2.0}, bottomRight);
        if (converted)
            dc->Rectangle(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
        break;
    }
    case sdoText: {
        const auto& text = static_cast<const CSDOText&>(object);
        POINT at{};
        converted = !text.GetPointList().empty() && toPixel(text.GetPointList().front(), at);
        if (converted) {
            // The point marks the middle of the text's baseline. Text ignores the pen, so the line
            // colour is set as text colour. The three settings are put back afterwards because the
            // device context belongs to the caller.
            const UINT oldAlign = dc->SetTextAlign(TA_CENTER | TA_BASELINE);
            const COLORREF oldColour = dc->SetTextColor(line.m_Color);
            const int oldMode = dc->SetBkMode(TRANSPARENT);
            dc->TextOut(at.x, at.y, text.GetText(), text.GetText().GetLength());
            dc->SetBkMode(oldMode);
            dc->SetTextColor(oldColour);
            dc->SetTextAlign(oldAlign);
        }
        break;
    }
    default: {
        std::vector<POINT> pixels(object.GetPointList().size());
        for (size_t i = 0; i < pixels.size() && converted; ++i)
            converted = toPixel(object.GetPointList()[i], pixels[i]);
        // A failed point means nothing of the shape is drawn. An object without points leaves
        // converted true, so it does not stop Draw.
        if (!converted || pixels.empty())
            break;
        const int count = static_cast<int>(pixels.size());
        // Polygon joins the last point to the first and fills with the selected brush; Polyline
        // does neither.
        if (object.IsClosed())
            dc->Polygon(pixels.data(), count);
        else
            dc->Polyline(pixels.data(), count);
        if (object.GetType() == sdoLine) {
            const auto& polyline = static_cast<const CSDOLine&>(object);
            for (bool atEnd : {false, true}) {
                SDOPt head[3];
                POINT headPixels[3];
                // GetArrowheadPoints must come first, as it fills the points converted next. If
                // any step fails, only that arrowhead is left out; the result of the method does
                // not change.
                if (polyline.GetArrowheadPoints(atEnd, head) && toPixel(head[0], headPixels[0]) &&
                    toPixel(head[1], headPixels[1]) && toPixel(head[2], headPixels[2]))
                    dc->Polyline(headPixels, 3);
            }
        }
        break;
    }
    }
    // The old objects must be selected back before the local pen and brush are destroyed on
    // return, because GDI objects should not be deleted while selected into a device context.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    return converted;
}
