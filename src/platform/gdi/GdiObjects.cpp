// Drawing objects: the handle table, stock objects, pens, brushes, fonts, bitmaps, regions,
// palettes.
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/DeviceContextPrivate.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace gdi_detail {

namespace {

// Maps handles to shared drawing objects, stock indexes to their handles, and handles to the
// wrappers made for them. RegisterObject adds an object and UnregisterObject takes it out together
// with its wrapper. Every member is read and written with the mutex held.
struct ObjectTable
{
    // Not recursive: a function holding it must not call RegisterObject, LookupObject or
    // UnregisterObject, which lock it themselves.
    std::mutex mutex;
    // Hashed: every selection of a pen, brush or font looks its object up.
    std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObj>> objects;
    // Counts up and is never set back, so a deleted handle stays unknown instead of naming a newer
    // object. Starting above zero keeps the null handle free to mean "none".
    std::uintptr_t next = 0x10000;
    // Filled by GetStockObject on first use of an index. Entries stay valid because
    // UnregisterObject refuses stock objects.
    std::map<int, HGDIOBJ> stock;
    // Wrappers handed out by FromHandle; they never delete their object.
    std::unordered_map<std::uintptr_t, std::unique_ptr<CGdiObject>> wrappers;
};

// The table is made on the first call and never destroyed, so static objects that delete their
// handles while the process ends still find it.
ObjectTable& Table()
{
    static ObjectTable* table = new ObjectTable; // lives until the process ends
    return *table;
}

// Builds the object for a stock index without registering it; GetStockObject does that. An index
// without a case gives null.
std::shared_ptr<GdiObj> MakeStock(int index)
{
    auto o = std::make_shared<GdiObj>();
    o->stock = true;
    switch (index) {
    case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH: {
        // Indexed by the stock constant itself, which works because the five brushes from
        // WHITE_BRUSH to BLACK_BRUSH are numbered 0 to 4: LTGRAY_BRUSH is 1 and gets 0xC0C0C0. A
        // change of order here changes the brushes.
        static const COLORREF colours[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        o->kind = ObjectKind::Brush;
        o->color = colours[index];
        return o;
    }
    case NULL_BRUSH:
        o->kind = ObjectKind::Brush;
        o->brushStyle = BS_NULL;
        return o;
    case WHITE_PEN: case BLACK_PEN: case NULL_PEN:
        o->kind = ObjectKind::Pen;
        o->penStyle = index == NULL_PEN ? PS_NULL : PS_SOLID;
        o->color = index == WHITE_PEN ? 0xFFFFFF : 0;
        return o;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case ANSI_VAR_FONT: case SYSTEM_FONT: case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT: case DEFAULT_GUI_FONT:
        o->kind = ObjectKind::Font;
        // A negative height asks for a character height, a positive one for a cell height that
        // includes the internal leading.
        o->font.lfHeight = index == DEFAULT_GUI_FONT || index == ANSI_VAR_FONT ? -11 : 16;
        o->font.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        std::strcpy(o->font.lfFaceName, index == SYSTEM_FONT ? "System" : index == DEFAULT_GUI_FONT ? "MS Shell Dlg" : "Courier");
        return o;
    case DEFAULT_PALETTE: {
        o->kind = ObjectKind::Palette;
        // A COLORREF holds red in its lowest byte, so 0x000080 is dark red and becomes an entry
        // with peRed 128, peGreen 0 and peBlue 0.
        static const COLORREF colours[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                           0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
                                           0xFFFF00, 0xFFFFFF};
        for (COLORREF c : colours)
            o->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
        return o;
    }
    default:
        return nullptr;
    }
}

// The class made matches the object's kind, so a caller who knows the kind can cast the CGdiObject
// pointer to CPen, CBrush and so on.
std::unique_ptr<CGdiObject> MakeWrapper(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Pen: return std::make_unique<CPen>();
    case ObjectKind::Brush: return std::make_unique<CBrush>();
    case ObjectKind::Font: return std::make_unique<CFont>();
    case ObjectKind::Bitmap: return std::make_unique<CBitmap>();
    case ObjectKind::Region: return std::make_unique<CRgn>();
    case ObjectKind::Palette: return std::make_unique<CPalette>();
    }
    return std::make_unique<CGdiObject>();
}

// The wrapper of a handle the table holds, made on first asking (the table's lock held).
CGdiObject* WrapperOf(ObjectTable& t, HGDIOBJ handle, ObjectKind kind)
{
    // The index operator adds an empty slot for a new handle, so callers first check that the
    // table holds the object. Later calls find the same wrapper, which gives a handle one wrapper
    // address until it is deleted.
    auto& wrapper = t.wrappers[reinterpret_cast<std::uintptr_t>(handle)];
    if (!wrapper) {
        wrapper = MakeWrapper(kind);
        wrapper->m_hObject = handle;
    }
    return wrapper.get();
}

std::atomic<std::uint64_t> g_removedObjects{0}; // objects that left the table, see KeptObjects

} // namespace

// Pens, brushes and fonts are selected and put back for every feature drawn: every thread keeps
// the objects it selected last (with the wrappers it handed out for them), found without the
// table's lock. Handles are never given out twice, so a kept object stays the right one until an
// object leaves the table, which every thread sees by the count. Like contexts, an object must
// not be deleted by one thread while another selects it.
struct KeptObjects
{
    struct Entry
    {
        HGDIOBJ handle = nullptr;
        const GdiObj* object = nullptr;
        CGdiObject* wrapper = nullptr; // null until one was handed out
    };
    // The value of g_removedObjects for which the entries hold; any other value makes them stale.
    std::uint64_t removed = 0;
    std::array<Entry, 4> entries{};
    // The entry to be replaced next, going round 0, 1, 2, 3, 0. A hit does not move it, so the
    // order is that of adding and not of last use.
    unsigned next = 0;

    /// The kept entry of a handle; null when it is not kept. Everything kept is forgotten once
    /// an object left the table.
    Entry* Find(HGDIOBJ handle, std::uint64_t removedNow)
    {
        // The count does not say which object left, so all four entries go. Their raw pointers
        // would otherwise outlive the object or wrapper they point to.
        if (removed != removedNow) {
            *this = KeptObjects{};
            removed = removedNow;
            return nullptr;
        }
        // Unused entries have a null handle, so a null argument must be ruled out or it would
        // match one of them and return a null object.
        for (Entry& entry : entries)
            if (entry.handle == handle && handle)
                return &entry;
        return nullptr;
    }
    /// Keeps a handle's object (and its wrapper when there is one), in place of the oldest.
    void Keep(HGDIOBJ handle, const GdiObj* object, CGdiObject* wrapper, std::uint64_t removedNow)
    {
        // This lookup also clears stale entries and takes over the new count, so what is stored
        // below always belongs to removedNow.
        Entry* entry = Find(handle, removedNow);
        if (!entry) {
            entry = &entries[next];
            next = (next + 1) % entries.size();
            *entry = Entry{handle, object, nullptr};
        }
        // A null wrapper means "not known here" and must not wipe one stored by an earlier call.
        if (wrapper)
            entry->wrapper = wrapper;
    }
};
// The default model, as every thread variable of the library: linked into the shared library,
// an initial-exec one can overlap another.
thread_local KeptObjects t_keptObjects;

// Finds an object without sharing its ownership: the pointer is good only until the handle is
// deleted. Code that must hold on to the object uses LookupObject. An unknown handle gives null
// and is not kept.
const GdiObj* PeekObject(HGDIOBJ handle)
{
    // Read before the table is searched. If an object is removed in between, the entry is stored
    // under the older count and dropped at the next Find; reading the count afterwards could mark
    // a stale entry as current.
    const std::uint64_t removed = g_removedObjects.load(std::memory_order_acquire);
    KeptObjects& kept = t_keptObjects;
    if (const KeptObjects::Entry* entry = kept.Find(handle, removed))
        return entry->object;
    auto& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end())
        return nullptr;
    kept.Keep(handle, it->second.get(), nullptr, removed);
    return it->second.get();
}

// The returned pointer shares ownership, so the object survives for the caller even if the handle
// is deleted meanwhile.
std::shared_ptr<GdiObj> LookupObject(HGDIOBJ handle)
{
    auto& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

// The table becomes an owner of the object and the new handle is its key. The handle is a plain
// number cast to a pointer type and must never be dereferenced.
HGDIOBJ RegisterObject(std::shared_ptr<GdiObj> object)
{
    auto& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::uintptr_t h = t.next++;
    t.objects[h] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(h);
}

// Takes an object and its wrapper out of the table. False means that the handle is unknown or
// belongs to a stock object, and nothing has changed. Wrapper pointers got from FromHandle or
// SelectDrawingObject for this handle are dead afterwards.
bool UnregisterObject(HGDIOBJ handle)
{
    auto& t = Table();
    // Declared outside the locked block so that the wrapper is destroyed after the mutex is
    // released; a destructor that came back to the table would otherwise wait for a lock its own
    // thread holds.
    std::unique_ptr<CGdiObject> wrapper;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.objects.end() || it->second->stock)
            return false;
        // Raised while the lock is held and before the object goes, so that the kept pointers of
        // other threads count as stale from here on.
        g_removedObjects.fetch_add(1, std::memory_order_acq_rel);
        t.objects.erase(it);
        auto w = t.wrappers.find(reinterpret_cast<std::uintptr_t>(handle));
        if (w != t.wrappers.end()) {
            wrapper = std::move(w->second);
            t.wrappers.erase(w);
        }
    }
    // The wrapper is emptied before it is destroyed on return, as its handle no longer names an
    // object.
    if (wrapper)
        wrapper->m_hObject = nullptr;
    return true;
}

// Text and symbols select their font, pen and brush and put the old ones back for every
// feature: the thread's kept objects answer both without the table's lock, else one look at the
// table finds the object and the wrapper of the one it replaces.
bool SelectDrawingObject(DeviceContext& dc, HGDIOBJ object, CGdiObject*& previous)
{
    previous = nullptr;
    // Gives the place in the context's state that a kind is selected into. Bitmaps and regions
    // have none here, and for them the function returns false without touching the context.
    auto slotOf = [&dc](ObjectKind kind) -> HGDIOBJ* {
        switch (kind) {
        case ObjectKind::Pen: return &dc.st.pen;
        case ObjectKind::Brush: return &dc.st.brush;
        case ObjectKind::Font: return &dc.st.font;
        case ObjectKind::Palette: return &dc.st.palette;
        default: return nullptr;
        }
    };
    const std::uint64_t removed = g_removedObjects.load(std::memory_order_acquire);
    KeptObjects& kept = t_keptObjects;
    if (const KeptObjects::Entry* entry = kept.Find(object, removed)) {
        HGDIOBJ* slot = slotOf(entry->object->kind);
        if (!slot)
            return false;
        // The short way needs the wrapper of the replaced object too. Selecting pen B over A for
        // the first time keeps both but makes a wrapper for A alone; putting A back makes the one
        // for B; from the third switch on neither needs the lock.
        const KeptObjects::Entry* before = kept.Find(*slot, removed);
        if (before && before->wrapper) {
            *slot = object;
            previous = before->wrapper;
            return true;
        }
    }
    auto& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // An unknown handle, null included, leaves the selection as it was and still returns true,
    // with previous null.
    auto found = t.objects.find(reinterpret_cast<std::uintptr_t>(object));
    if (found == t.objects.end())
        return true;
    HGDIOBJ* slot = slotOf(found->second->kind);
    if (!slot)
        return false;
    kept.Keep(object, found->second.get(), nullptr, removed);
    // From here the new object is selected. If the old handle is no longer in the table, the
    // result is true with a null previous.
    const HGDIOBJ old = std::exchange(*slot, object);
    auto before = t.objects.find(reinterpret_cast<std::uintptr_t>(old));
    if (before == t.objects.end())
        return true;
    previous = WrapperOf(t, old, before->second->kind);
    // Keeps the replaced object along with its wrapper, because the usual next call puts it back.
    kept.Keep(old, before->second.get(), previous, removed);
    return true;
}

} // namespace gdi_detail

using namespace gdi_detail;

// Makes a stock object on first request and returns the same handle from then on. Unknown indexes
// give null and are not remembered.
HGDIOBJ GetStockObject(int index)
{
    auto& t = Table();
    {
        // The lock ends with this block because RegisterObject below takes the same mutex.
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.stock.find(index);
        if (it != t.stock.end())
            return it->second;
    }
    auto o = MakeStock(index);
    if (!o)
        return nullptr;
    HGDIOBJ h = RegisterObject(o);
    std::lock_guard<std::mutex> lock(t.mutex);
    // Another thread may have added the same index since the first look. emplace then leaves the
    // earlier handle in place, and returning it->second instead of h gives both threads the same
    // one.
    auto [it, added] = t.stock.emplace(index, h);
    return it->second;
}

// FALSE for unknown handles and for stock objects, which stay usable.
BOOL DeleteObject(HGDIOBJ object) { return UnregisterObject(object) ? TRUE : FALSE; }

namespace {

// Shared by the plain and the brush-based pens; the defaults describe a solid line. A negative
// width is stored as 0.
HGDIOBJ NewPen(int style, int width, COLORREF color, UINT brushStyle = BS_SOLID, int hatch = 0)
{
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Pen;
    o->penStyle = style;
    o->penWidth = std::max(0, width);
    o->color = color;
    o->brushStyle = brushStyle;
    o->hatch = hatch;
    return RegisterObject(o);
}

HGDIOBJ NewBrush(UINT style, COLORREF color, int hatch)
{
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Brush;
    o->brushStyle = style;
    o->color = color;
    o->hatch = hatch;
    return RegisterObject(o);
}

HGDIOBJ NewRegion(RegionData region)
{
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Region;
    o->region = std::move(region);
    return RegisterObject(o);
}

// Gives direct access to the stored region, so changes through it are seen by every user of the
// handle. The local reference ends on return, so the pointer is valid only while the handle stays
// in the table. Null for an unknown handle or another kind.
RegionData* RegionOf(HGDIOBJ h)
{
    auto o = LookupObject(h);
    return o && o->kind == ObjectKind::Region ? &o->region : nullptr;
}

} // namespace

HPEN CreatePen(int style, int width, COLORREF color) { return static_cast<HPEN>(NewPen(style, width, color)); }
HBRUSH CreateSolidBrush(COLORREF color) { return static_cast<HBRUSH>(NewBrush(BS_SOLID, color, 0)); }
HBRUSH CreateHatchBrush(int hatch, COLORREF color) { return static_cast<HBRUSH>(NewBrush(BS_HATCHED, color, hatch)); }

HFONT CreateFontIndirect(const LOGFONT* font)
{
    if (!font)
        return nullptr;
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Font;
    o->font = *font;
    // The caller's face name may fill the whole array; cutting it at the last character keeps
    // later string reads inside it.
    o->font.lfFaceName[LF_FACESIZE - 1] = '\0';
    return static_cast<HFONT>(RegisterObject(o));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    CRect r(left, top, right, bottom);
    // Swaps edges given the wrong way round: (10, 10, 0, 0) becomes (0, 0, 10, 10).
    r.NormalizeRect();
    return static_cast<HRGN>(NewRegion(RegionData::FromRect(r)));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // Starts with one empty polygon, so null points or a count of 0 still produce a region object
    // and not a null handle.
    std::vector<std::vector<POINT>> polys(1);
    if (points && count > 0)
        polys[0].assign(points, points + count);
    return static_cast<HRGN>(NewRegion(RegionData::FromPolygons(polys, fillMode)));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return static_cast<HRGN>(NewRegion(RegionData::FromEllipse(RECT{left, top, right, bottom})));
}

// Puts the combination of a and b into the existing destination region and returns the kind of the
// result. The destination must already be a region; bad handles or an unknown op give ERROR and
// leave it unchanged.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int op)
{
    RegionData* d = RegionOf(destination);
    RegionData* ra = RegionOf(a);
    // A copy uses a alone. Standing a in for b lets callers pass a null b, which the check below
    // would otherwise refuse.
    RegionData* rb = op == RGN_COPY ? ra : RegionOf(b);
    if (!d || !ra || !rb || op < RGN_AND || op > RGN_COPY)
        return ERROR;
    *d = RegionData::Combine(*ra, *rb, op);
    return d->Kind();
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    RegionData* r = RegionOf(region);
    return r && r->Contains(x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    RegionData* r = RegionOf(region);
    if (!r || !rect)
        return FALSE;
    // Works on a copy, so the caller's rectangle keeps its order of edges.
    CRect n(*rect);
    n.NormalizeRect();
    return r->Intersects(n);
}

// Searches for the smallest squared distance in red, green and blue. In the stock palette,
// RGB(200, 0, 0) is 55 * 55 = 3025 from full red at index 9 and 72 * 72 = 5184 from dark red at
// index 1, so 9 is returned. A wrong or empty palette gives CLR_INVALID.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour)
{
    auto o = LookupObject(palette);
    if (!o || o->kind != ObjectKind::Palette || o->entries.empty())
        return CLR_INVALID;
    UINT best = 0;
    long bestDistance = -1;
    for (UINT i = 0; i < o->entries.size(); ++i) {
        const auto& e = o->entries[i];
        const long dr = e.peRed - GetRValue(colour), dg = e.peGreen - GetGValue(colour), db = e.peBlue - GetBValue(colour);
        const long d = dr * dr + dg * dg + db * db;
        // A negative bestDistance means that nothing has been compared yet. The strict comparison
        // lets the lowest index win among equal entries.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// --- CGdiObject -------------------------------------------------------------------------------

BOOL CGdiObject::Attach(HGDIOBJ handle)
{
    // A wrapper never swaps one object for another silently. The Create methods end here, so a
    // wrapper in use must be emptied with DeleteObject or Detach before it can take a new object.
    if (m_hObject || !handle)
        return FALSE;
    m_hObject = handle;
    return TRUE;
}

// Gives the handle up without deleting the object, which the caller now has to do.
HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // The handle is taken out first and only the local copy is used afterwards: a wrapper that
    // belongs to the table is itself destroyed by the call below. The result is TRUE even for
    // stock objects, which stay in the table.
    HGDIOBJ h = Detach();
    ::DeleteObject(h);
    return TRUE;
}

BOOL CGdiObject::CreateStockObject(int index)
{
    // An unknown index gives a null handle, which Attach turns into FALSE.
    return Attach(GetStockObject(index));
}

// Returns the table's own wrapper for a handle, or null for an unknown one. The caller must not
// delete it; it lives until the object is deleted.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle)
{
    auto& t = Table();
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    std::lock_guard<std::mutex> lock(t.mutex);
    auto object = t.objects.find(key);
    if (object == t.objects.end())
        return nullptr;
    return WrapperOf(t, handle, object->second->kind);
}

// --- Pens, brushes, fonts ----------------------------------------------------------------------

BOOL CPen::CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }

BOOL CPen::CreatePen(int style, int width, const LOGBRUSH* brush, int, const DWORD*)
{
    if (!brush)
        return FALSE;
    // A null brush paints nothing, so the pen becomes a PS_NULL pen whatever style was asked for.
    if (brush->lbStyle == BS_NULL)
        return Attach(NewPen(PS_NULL, width, 0));
    return Attach(NewPen(style, width, brush->lbColor, brush->lbStyle, static_cast<int>(brush->lbHatch)));
}

BOOL CPen::CreatePenIndirect(const LOGPEN* pen)
{
    // The width is a POINT of which x alone counts.
    return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : FALSE;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }

BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* brush)
{
    return brush ? Attach(NewBrush(brush->lbStyle, brush->lbColor, static_cast<int>(brush->lbHatch))) : FALSE;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font) { return Attach(::CreateFontIndirect(font)); }

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCSTR faceName)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    // Copies at most LF_FACESIZE - 1 characters and may leave no terminator after a long name;
    // CreateFontIndirect sets the last character to zero.
    if (faceName)
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR faceName, CDC* dc)
{
    const int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
    LOGFONT lf;
    // pointSize is in tenths of a point and an inch has 720 of them; adding 360 rounds to the
    // nearest pixel. At 96 dpi, 100 gives (9600 + 360) / 720 = 13, stored as -13 to mean character
    // height.
    lf.lfHeight = -((pointSize * dpi + 360) / 720);
    if (faceName)
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONT* font) const
{
    auto o = LookupObject(m_hObject);
    if (!o || o->kind != ObjectKind::Font || !font)
        return 0;
    *font = o->font;
    return sizeof(LOGFONT);
}

// --- Bitmaps ----------------------------------------------------------------------------------

BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits)
{
    // The product is taken in 64 bits so that large sizes cannot overflow before the limit of 2^28
    // pixels is checked.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28))
        return FALSE;
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Bitmap;
    const bool mono = bitsPerPixel == 1;
    o->image = std::make_shared<PixelImage>(width, height, 0, mono);
    if (bits) {
        if (mono) {
            // Monochrome rows are padded to 16 bits: a width of 17 takes ((17 + 15) / 16) * 2 = 4
            // bytes.
            const int rowBytes = ((width + 15) / 16) * 2;
            const auto* b = static_cast<const BYTE*>(bits);
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right
            // by 5. Set bits become white, clear ones black.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    o->image->Row(y)[x] = (b[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
        } else {
            // Any depth other than 1 is read as one DWORD per pixel without row padding, and the
            // top byte is dropped.
            const auto* p = static_cast<const DWORD*>(bits);
            std::vector<std::uint32_t>& pixels = o->image->Pixels();
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = p[i] & 0xFFFFFF;
        }
    }
    return Attach(RegisterObject(o));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    // Monochrome only for a memory context whose current image is monochrome; with no context the
    // bitmap has 32 bits.
    bool mono = false;
    if (dc) {
        DeviceContext* state = LookupDC(dc->GetSafeHdc());
        mono = state && state->memory && state->image && state->image->mono;
    }
    return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

namespace {

struct BitmapResource
{
    int width = 0;
    int height = 0;
    bool mono = false;
    std::vector<std::uint32_t> pixels;
};

// Guards the map below. It is separate from the table's mutex, and neither is taken while the
// other is held.
std::mutex g_bitmapResourceMutex;
std::map<UINT, BitmapResource> g_bitmapResources;

} // namespace

// Stores a copy of the pixels under an id for LoadBitmap, so the caller may free its own. An id
// used again replaces the former picture; bitmaps already loaded keep theirs.
void RegisterBitmapResource(UINT resourceId, int width, int height, const DWORD* pixels, UINT bitsPerPixel)
{
    if (width <= 0 || height <= 0 || !pixels)
        return;
    BitmapResource r;
    r.width = width;
    r.height = height;
    r.mono = bitsPerPixel == 1;
    // For a monochrome resource any colour but black turns white; otherwise the top byte is
    // cleared.
    for (int i = 0; i < width * height; ++i)
        r.pixels.push_back(r.mono ? ((pixels[i] & 0xFFFFFF) ? 0xFFFFFF : 0) : (pixels[i] & 0xFFFFFF));
    std::lock_guard<std::mutex> lock(g_bitmapResourceMutex);
    g_bitmapResources[resourceId] = std::move(r);
}

BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    BitmapResource r;
    {
        std::lock_guard<std::mutex> lock(g_bitmapResourceMutex);
        auto it = g_bitmapResources.find(resourceId);
        if (it == g_bitmapResources.end())
            return FALSE;
        // Copied and not moved, since the resource can be loaded again. The copy's pixels are then
        // moved into the new image outside the lock.
        r = it->second;
    }
    if (m_hObject)
        return FALSE;
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Bitmap;
    o->image = std::make_shared<PixelImage>(r.width, r.height, 0, r.mono);
    o->image->Pixels() = std::move(r.pixels);
    return Attach(RegisterObject(o));
}

int CBitmap::GetBitmap(BITMAP* info) const
{
    auto o = LookupObject(m_hObject);
    if (!o || o->kind != ObjectKind::Bitmap || !info)
        return 0;
    info->bmWidth = o->image->width;
    info->bmHeight = o->image->height;
    info->bmBitsPixel = o->image->mono ? 1 : 32;
    // Uses the row size CreateBitmap expects: a width of 17 gives 4 bytes in monochrome and 68 at
    // 32 bits.
    info->bmWidthBytes = o->image->mono ? ((o->image->width + 15) / 16) * 2 : o->image->width * 4;
    info->bmPlanes = 1;
    return sizeof(BITMAP);
}

// The size in pixels as GetBitmap reports it, or a default CSize without a bitmap.
CSize CBitmap::GetBitmapDimension() const
{
    BITMAP b;
    return GetBitmap(&b) ? CSize(b.bmWidth, b.bmHeight) : CSize();
}

COLORREF CBitmap::GetPixel(int x, int y) const
{
    auto o = LookupObject(m_hObject);
    if (!o || o->kind != ObjectKind::Bitmap || x < 0 || y < 0 || x >= o->image->width || y >= o->image->height)
        return CLR_INVALID;
    return ColorOf(o->image->Row(y)[x]);
}

// --- Regions -----------------------------------------------------------------------------------

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) { return Attach(::CreateRectRgn(left, top, right, bottom)); }
BOOL CRgn::CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return Attach(::CreateEllipticRgn(left, top, right, bottom));
}
BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    return Attach(::CreatePolygonRgn(points, count, fillMode));
}

BOOL CRgn::CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygonCount, int fillMode)
{
    std::vector<std::vector<POINT>> polys;
    const POINT* p = points;
    // p moves only past polygons that are used. Counts of 3, 0, 4 give one polygon of points 0 to
    // 2 and one of points 3 to 6. Null arrays give a region without polygons.
    for (int i = 0; points && counts && i < polygonCount; ++i) {
        if (counts[i] <= 0)
            continue;
        polys.emplace_back(p, p + counts[i]);
        p += counts[i];
    }
    return Attach(NewRegion(RegionData::FromPolygons(polys, fillMode)));
}

int CRgn::CombineRgn(CRgn* a, CRgn* b, int op)
{
    if (!a)
        return ERROR;
    // The global function needs an existing destination, so an unused wrapper first gets an empty
    // region. A null b is accepted for RGN_COPY only.
    if (!m_hObject)
        CreateRectRgn(0, 0, 0, 0);
    return ::CombineRgn(*this, *a, b ? static_cast<HRGN>(*b) : nullptr, op);
}

BOOL CRgn::PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
BOOL CRgn::RectInRegion(LPCRECT rect) const { return ::RectInRegion(*this, rect); }

int CRgn::GetRgnBox(LPRECT rect) const
{
    RegionData* r = RegionOf(m_hObject);
    if (!r || !rect)
        return ERROR;
    *rect = r->Bounds();
    return r->Kind();
}

int CRgn::OffsetRgn(int dx, int dy)
{
    RegionData* r = RegionOf(m_hObject);
    if (!r)
        return ERROR;
    // Moves the stored region itself, so the handle stays the same and its other users see the
    // move.
    r->Offset(dx, dy);
    return r->Kind();
}

BOOL CRgn::EqualRgn(const CRgn* other) const
{
    RegionData* a = RegionOf(m_hObject);
    RegionData* b = other ? RegionOf(other->m_hObject) : nullptr;
    // Two wrappers without a region do not count as equal; both sides must hold one.
    return a && b && *a == *b;
}

void CRgn::SetRectRgn(int left, int top, int right, int bottom)
{
    // Replaces the shape under the existing handle, so copies of the handle stay valid; a new
    // region is made only when there is none.
    if (RegionData* r = RegionOf(m_hObject)) {
        CRect n(left, top, right, bottom);
        n.NormalizeRect();
        *r = RegionData::FromRect(n);
    } else {
        CreateRectRgn(left, top, right, bottom);
    }
}

// --- Palettes ---------------------------------------------------------------------------------

BOOL CPalette::CreatePalette(const LOGPALETTE* palette)
{
    if (!palette)
        return FALSE;
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjectKind::Palette;
    // The entries follow the header directly, so the caller's block must hold palNumEntries of
    // them.
    o->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return Attach(RegisterObject(o));
}

UINT CPalette::GetEntryCount() const
{
    auto o = LookupObject(m_hObject);
    return o && o->kind == ObjectKind::Palette ? static_cast<UINT>(o->entries.size()) : 0;
}

UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const
{
    auto o = LookupObject(m_hObject);
    if (!o || o->kind != ObjectKind::Palette || !entries)
        return 0;
    UINT n = 0;
    // Stops at the end of the palette or of the caller's array. With 16 entries, start 14 and
    // count 4 copy two; a start past the end copies none.
    for (UINT i = start; i < o->entries.size() && n < count; ++i)
        entries[n++] = o->entries[i];
    return n;
}

UINT CPalette::GetNearestPaletteIndex(COLORREF colour) const
{
    return ::GetNearestPaletteIndex(*this, colour);
}
