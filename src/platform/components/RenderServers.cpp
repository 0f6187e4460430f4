// The renderer components. Every object is a recording dispatch object (its calls are logged,
// its puts kept); the roles below give each object its sub-objects and methods, and the
// top-level renderer objects draw a layer's features from what they were given.
#include "platform/components/RenderServers.h"

#include "platform/components/RenderServerObjects.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/RecordingDispatch.h"
#include "platform/components/NumberFormat.h"
#include "platform/components/SymbolDispids.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoFeatureRenderer.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <strings.h>

namespace render_servers {

// Like the painters below, kept until the process ends.
std::mutex& GridResolverLock()
{
    // A function-local static is initialised once even when several threads make the first call
    // together, so no separate set-up step is needed before the lock can be taken.
    static auto* lock = new std::mutex;
    return *lock;
}

// Hands out the resolver itself, not a copy, so GridResolverLock must be held while the reference
// is read or assigned, as ResolveGrid and SetRenderGridResolver do.
RenderGridResolver& GridResolver()
{
    static auto* resolver = new RenderGridResolver;
    return *resolver;
}

bool ResolveGrid(long handle, RenderGridMesh& mesh)
{
    // The resolver is copied under the lock and called after the lock is released. A slow grid
    // then holds up no other thread, and a resolver that itself sets a new one does not deadlock
    // on this non-recursive mutex.
    RenderGridResolver resolver;
    {
        std::lock_guard<std::mutex> guard(GridResolverLock());
        resolver = GridResolver();
    }
    // Handle 0 is refused without asking the resolver. A mesh without a position function counts
    // as not found, so callers may use mesh.position after a true result; mesh.value is not
    // checked here.
    return handle != 0 && resolver && resolver(handle, mesh) && mesh.position;
}

namespace {
// Shared by all threads, so two threads drawing at the same time get different numbers and cannot
// take each other's cached values for their own.
std::atomic<unsigned> g_lastDrawing{0};
// Read once for every feature drawn, which hands it on to what it reads. Not given the
// initial-exec model, though that reaches it faster: linked into the shared library, the
// variable then overlaps another.
thread_local unsigned t_drawing = 0;
} // namespace

// Gives the calling thread a fresh drawing number. SlotAfresh compares it with the number stored
// in a property slot, so what was read during an earlier drawing is read again.
void BeginDrawing()
{
    // The atomic increment returns this thread's own number. The counter may wrap round after its
    // largest value, which is why the reserved numbers are skipped in a loop and not just at the
    // start.
    unsigned number = ++g_lastDrawing;
    // 0 stands for no drawing, kThisThread for the drawing a read asks the thread for.
    while (number == 0 || number == CServerObject::kThisThread)
        number = ++g_lastDrawing;
    t_drawing = number;
}

// Back to "no drawing" and not to an earlier number: a second BeginDrawing on the same thread
// replaces the first, and one EndDrawing ends both. With 0, SlotAfresh resets the slot on each
// call.
void EndDrawing() { t_drawing = 0; }

// The number belongs to the calling thread. A helper thread that did not call BeginDrawing itself
// sees 0, so work handed to one must be given the number explicitly.
unsigned DrawingNumber() { return t_drawing; }

// Painters of drawing objects, by token.
struct PainterEntry
{
    // Kept in the spelling FolderKey makes, because PainterOf compares it as plain text.
    std::string folder;
    long typeKey = 0;
    DrawingObjectPainter painter;
};

// The table outlives every sheet, even sheets of documents destroyed at process exit.
std::mutex& PainterLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// Keyed by token. Tokens only grow, so the map's order is the order of registration. PainterLock
// must be held for as long as the reference or an iterator into the map is in use.
std::map<long, PainterEntry>& Painters()
{
    static auto* painters = new std::map<long, PainterEntry>;
    return *painters;
}

// A folder as one spelling: the canonical absolute path without a trailing separator.
std::string FolderKey(std::string folder)
{
    // Backslashes are turned first, since on a system with "/" paths they would be ordinary
    // characters of one long file name.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and accepts a tail that
    // does not, so a folder can be registered before it is created.
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
    // When the file system cannot be asked, the given text is only tidied, so a key always
    // results; it may then be relative.
    std::string key = (error ? std::filesystem::path(folder) : path).lexically_normal().string();
    // Normalising keeps a trailing separator, which would make "/data/maps/" and "/data/maps" two
    // folders. The size test leaves the root "/" as it is.
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// Finds the painter for a folder and entity type, or an empty function when there is none, so the
// caller has to test the result. It is a copy: it can run without the lock and stays usable if its
// token is unregistered meanwhile.
DrawingObjectPainter PainterOf(const std::string& folder, long typeKey)
{
    // Made before the lock is taken, because it may touch the file system.
    const std::string key = FolderKey(folder);
    std::lock_guard<std::mutex> guard(PainterLock());
    // Runs from the highest token down, so the newest registration is met first.
    for (auto it = Painters().rbegin(); it != Painters().rend(); ++it)
        if (it->second.typeKey == typeKey && it->second.folder == key)
            return it->second.painter;
    return {};
}


// Converts by cutting off the fraction (2.9 gives 2, -2.9 gives -2); callers that want rounding do
// it first, as ConvertNumber does. Casting a double outside the range of long is undefined, hence
// the empty result instead.
std::optional<long> AsLong(double value)
{
    // The upper bound is written as -kLowest and excluded, because the largest long has no exact
    // double and would be rounded up to a value that no longer fits.
    constexpr double kLowest = static_cast<double>(std::numeric_limits<long>::min()); // -2^63, exact
    // Phrased as a negated "inside the range", so that NaN, for which both comparisons are false,
    // is refused too.
    if (!(value >= kLowest && value < -kLowest))
        return std::nullopt;
    return static_cast<long>(value);
}

// The "TypeKey" of an entity description's automation object; 0 when it has none.
long TypeKeyOf(const VARIANT& value)
{
    // The object stays the caller's: it is only borrowed for the two calls below, so nothing is
    // released here.
    if (value.vt != VT_DISPATCH || !value.pdispVal)
        return 0;
    DISPID dispid = DISPID_UNKNOWN;
    std::u16string name = u"TypeKey";
    LPOLESTR names[] = {name.data()};
    // The member is looked up by name, since its number is the object's own affair. An object that
    // does not know the name counts as having no key.
    if (FAILED(value.pdispVal->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid)))
        return 0;
    DISPPARAMS none{};
    COleVariant result;
    EXCEPINFO info{};
    if (FAILED(value.pdispVal->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr)))
        return 0;
    double number = 0.0;
    // A result that is no number, or lies outside the range of long, gives 0 and so looks the same
    // as a missing key.
    return NumberOf(result, number) ? AsLong(number).value_or(0) : 0;
}

const std::vector<KindInfo>& Kinds()
{
    // Each row holds the ProgID, the kind, the sub-objects by member number, the member names, and
    // last the numbers of the transform, data folder and display system methods. These three
    // repeat numbers from the name list and must be changed together with it; SetupMethods
    // attaches the handlers by them. 0 means the component has no such method, as for the grid's
    // transform.
    static const std::vector<KindInfo> kinds = {
        {"Faldrin.Renderer", Kind::Default, {{5, Role::Symbol}, {7, Role::Symbol}},
         {{"SpectrumFlag", 1}, {"Spline", 2}, {"PartialField", 3}, {"RenderType", 4}, {"Symbol", 5},
          {"ShapeType", 6}, {"PointSymbol", 7}, {"EntityFlag", 8}, {"SetRenderTransform", 9},
          {"SetDataDirectory", 10}, {"SetDisplayCoordSys", 12}},
         9, 10, 12},
        {"ClassBreaksRender.Renderer", Kind::ClassBreaks, {{2, Role::List}},
         {{"RenderType", 1}, {"Classes", 2}, {"ShapeType", 3}, {"Spline", 4}, {"SetRenderTransform", 5},
          {"SetDataDirectory", 6}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         5, 6, 51},
        {"ContourRender.Renderer", Kind::Contour, {{2, Role::List}, {3, Role::Label}, {4, Role::Label}},
         {{"RenderType", 1}, {"Classes", 2}, {"RegularLabels", 3}, {"IndexLabels", 4}, {"ShapeType", 5},
          {"Spline", 6}, {"SetRenderTransform", 7}, {"SetDataDirectory", 8}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         7, 8, 51},
        {"FaultRender.Renderer", Kind::Fault,
         {{2, Role::Symbol}, {3, Role::List}, {4, Role::Decoration}, {5, Role::Decoration}, {6, Role::Decoration}},
         {{"RenderType", 1}, {"FaultSymbol", 2}, {"Classes", 3}, {"NormalDecoration", 4},
          {"ReverseDecoration", 5}, {"OtherDecoration", 6}, {"ShapeType", 7}, {"Spline", 8}, {"EntityFlag", 9},
          {"SetRenderTransform", 10}, {"SetDataDirectory", 11}, {"SetDisplayCoordSys", 51}},
         10, 11, 51},
        {"GridRender.Renderer", Kind::Grid,
         {{2, Role::Colors}, {3, Role::Symbol}, {4, Role::Symbol}, {5, Role::Symbol}, {6, Role::Symbol},
          {7, Role::Symbol}},
         {{"RenderType", 1}, {"SpectrumColors", 2}, {"LineSymbol", 3}, {"MarkerSymbol", 4}, {"ValueLabel", 5},
          {"Grid", 8}, {"SpectrumDisplay", 9}, {"DisplayOn", 10}, {"UseSpectrum", 11}, {"LabelFlag", 12},
          {"DisplayMode", 15}, {"FixedSize", 20}, {"ShapeType", 24}, {"SetDataDirectory", 25}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         0, 25, 51},
        {"SymbolLibraryRender.Renderer", Kind::SymbolLibrary, {{4, Role::ValueMap}, {5, Role::List}},
         {{"RenderType", 1}, {"SymbolSize", 2}, {"ReplacementColor", 3}, {"KeyMap", 4}, {"Symbols", 5},
          {"ShapeType", 6}, {"EntityFlag", 7}, {"SetRenderTransform", 8}, {"SetDataDirectory", 9}, {"SetDisplayCoordSys", 51}},
         8, 9, 51},
        {"AnnotationTextRender.Renderer", Kind::AnnotationText, {{2, Role::Symbol}},
         {{"RenderType", 1}, {"TextSymbol", 2}, {"ShapeType", 3}, {"SetRenderTransform", 4},
          {"SetDataDirectory", 5}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         4, 5, 51},
        {"AnnotationObjectRender.Renderer", Kind::AnnotationObject, {},
         {{"RenderType", 1}, {"ShapeType", 2}, {"SetRenderTransform", 3}, {"SetDataDirectory", 4}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}}, 3, 4, 51},
        {"PostedTextRender.Renderer", Kind::PostedText, {{2, Role::List}, {3, Role::ValueMap}},
         {{"RenderType", 1}, {"Symbols", 2}, {"ValueMap", 3}, {"ShapeType", 4}, {"SetRenderTransform", 5},
          {"SetDataDirectory", 6}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         5, 6, 51},
        {"ThematicRender.Renderer", Kind::Thematic,
         {{2, Role::FieldSpectrum}, {3, Role::ValueMap}, {4, Role::List}},
         {{"RenderType", 1}, {"FieldSpectrum", 2}, {"ValueMap", 3}, {"Symbols", 4}, {"ShapeType", 5},
          {"Spline", 6}, {"SetRenderTransform", 7}, {"SetDataDirectory", 8}, {"EntityFlag", 50}, {"SetDisplayCoordSys", 51}},
         7, 8, 51},
        {"Faldrin.PieRenderer", Kind::Pie, {{8, Role::List}},
         {{"SizingMode", 1}, {"PieStyle", 2}, {"Size", 3}, {"StartAngle", 4}, {"EndAngle", 5}, {"RenderType", 6},
          {"ShapeType", 7}, {"WedgeSymbols", 8}, {"FurtherFlag", 9}, {"SetDataDirectory", 10},
          {"SetRenderTransform", 11}},
         11, 10, 0},
    };
    return kinds;
}

// The renderers the factory makes (they have no ProgID of their own).
const KindInfo& FactoryMadeInfo()
{
    // Kept out of Kinds(), so InfoOf does not find it and no ProgID is registered for it; only the
    // factory's method 1 makes these objects. The display system method is reachable both as 12,
    // through this row, and as 103, through its name.
    static const KindInfo info{"Faldrin.FactoryRenderer", Kind::FactoryMade, {},
                               {{"Type", 101}, {"ExtendedSetup", 102}, {"SetDisplayCoordSys", 103}},
                               9, 10, 12};
    return info;
}

// Tells which members of a sub-object are objects themselves, and in which role. The nesting is
// finite because no role leads back to itself: the longest chain runs Label, Symbol, Line, Paint,
// Colors. A new entry must keep it so.
std::map<DISPID, Role> ChildrenOf(Role role)
{
    switch (role) {
    case Role::Symbol:
        return {{15, Role::Condition}, {16, Role::Numbers}, {17, Role::Numbers}, {18, Role::Paint},
                {19, Role::Line}, {20, Role::Condition}, {22, Role::Condition}, {23, Role::Condition},
                {24, Role::Colors}, {25, Role::Numbers}, {kSymbolColor, Role::Colors}, {27, Role::Numbers},
                {28, Role::Numbers}, {29, Role::Numbers}, {30, Role::Numbers}, {31, Role::Numbers},
                {32, Role::Numbers}, {33, Role::Numbers}};
    case Role::Line:
        return {{2, Role::Paint}, {4, Role::Numbers}};
    case Role::Paint:
        return {{3, Role::Colors}, {4, Role::Colors}, {5, Role::Numbers}};
    case Role::Label:
        return {{2, Role::Symbol}, {3, Role::Numbers}};
    case Role::Decoration:
        return {{3, Role::Numbers}, {4, Role::Numbers}, {5, Role::Symbol}, {6, Role::Symbol}};
    default:
        return {};
    }
}

// An empty, null or inconvertible value gives an empty string, so the caller cannot tell these
// from a text that is really empty.
std::string TextOf(const VARIANT& value)
{
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return {};
    COleVariant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        return {};
    return text.GetText().str();
}

// Leaves number untouched when it returns false. Callers rely on this by setting a default first,
// such as -1 for a list index.
bool NumberOf(const VARIANT& value, double& number)
{
    // Tested before converting, because an empty variant would otherwise turn into a valid 0 and a
    // property never put would look like a number.
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return false;
    COleVariant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_R8)))
        return false;
    number = converted.dblVal;
    return true;
}

void Return(VARIANT* result, const COleVariant& value)
{
    // A caller that wants no answer passes a null result; the method has then still done its work.
    if (result)
        VariantCopy(result, &value);
}

// A method that only answers a value.
CRecordingDispatch::Handler Answer(const COleVariant& value)
{
    // The value is captured as a copy and lives as long as the handler does, so a temporary may be
    // passed in.
    return [value](CRecordingDispatch&, const CRecordingDispatch::Call&, DISPPARAMS*, VARIANT* result,
                   EXCEPINFO*) -> HRESULT {
        Return(result, value);
        return S_OK;
    };
}

// Gives the cache slot of a property, emptied unless it was filled during the same drawing. A slot
// filled in drawing 7 is handed back as it is during 7 and reset when 8 asks for it.
CServerObject::Property& CServerObject::SlotAfresh(DISPID dispid, unsigned drawing) const
{
    // kThisThread is resolved here, so the slot stores a real drawing number and never the
    // placeholder.
    if (drawing == kThisThread)
        drawing = DrawingNumber();
    Property* slot = nullptr;
    if (dispid >= 0 && dispid < kKeptSlots) {
        // Allocated on first use and at full size at once, so objects that are never read cost
        // nothing and references to slots are not moved by later growth.
        if (m_kept.empty())
            m_kept.resize(kKeptSlots);
        slot = &m_kept[static_cast<size_t>(dispid)];
    } else {
        // Negative numbers such as DISPID_UNKNOWN, and those past the array, are kept here by key.
        slot = &m_keptMore[dispid];
    }
    // Outside a drawing (0) the slot is reset on each call, because a property may be put again at
    // any moment and there is no number that would show it.
    if (drawing == 0 || slot->drawing != drawing) {
        slot->drawing = drawing;
        // -1 means "not asked yet", as distinct from the 0 and 1 of a known answer.
        slot->has = -1;
        slot->isNumber = -1;
        slot->textRead = false;
    }
    return *slot;
}

void CServerObject::ConvertNumber(DISPID dispid, Property& property) const
{
    // isNumber leaves the "not asked yet" state here, to 1 or 0, so the conversion need not be
    // repeated within the drawing.
    property.isNumber = NumberOf(GetProperty(dispid), property.number) ? 1 : 0;
    // Long() answers this for every feature: the number is rounded once.
    const std::optional<long> rounded = property.isNumber > 0 ? AsLong(std::round(property.number)) : std::nullopt;
    // A number may be too large for a long: 1e30 gives isNumber 1, isLong false and rounded 0. So
    // isLong has to be tested before rounded is used. Halves round away from zero, 2.5 to 3 and
    // -2.5 to -3.
    property.isLong = rounded.has_value();
    property.rounded = rounded.value_or(0);
}

// Attaches the handlers that fit the object's role, keyed by member number. Top-level components
// are dealt with first and return early; the switch below serves the factory and the sub-objects.
// The handlers capture this, so they must not outlive the object.
void CServerObject::SetupMethods(const KindInfo* info)
{
    using Call = CRecordingDispatch::Call;
    // Lets the bodies below take just the recorded call and the result. The body is copied into
    // the handler, since this helper is gone once SetupMethods returns.
    auto method = [this](DISPID dispid, std::function<HRESULT(const Call&, VARIANT*)> body) {
        OnCall(dispid, [body](CRecordingDispatch&, const Call& call, DISPPARAMS*, VARIANT* result,
                              EXCEPINFO*) -> HRESULT { return body(call, result); });
    };
    // The pie component answers any name (its wedge symbols are reached by many), but draws
    // and keeps its transform and folder as every top-level component does.
    if (m_role == Role::Renderer || m_kind == Kind::Pie) {
        // Members the group renderer and the sheets look up by name.
        DefineName("GetORVRenderer", 100);
        // Answers the component itself. The added reference belongs to the caller, who releases
        // it.
        method(100, [this](const Call&, VARIANT* result) {
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = this;
                AddRef();
            }
            return S_OK;
        });
        if (info && info->transform)
            method(info->transform, [this](const Call& call, VARIANT* result) {
                // Storage name, WKT and unit, then the display system's: kept for drawing.
                long code = 0;
                // Cleared first, so a second call replaces the six records and does not append to
                // them.
                m_transformRecords.clear();
                for (const COleVariant& arg : call.args)
                    m_transformRecords.push_back(TextOf(arg));
                // The count is tested before MakeTransform runs, so that it finds all six texts.
                // Failure is reported as the answer 1, not as an HRESULT: the call itself still
                // succeeds.
                if (m_transformRecords.size() != 6 || !MakeTransform())
                    code = 1;
                Return(result, COleVariant(code));
                return S_OK;
            });
        if (info && info->displaySystem)
            OnCall(info->displaySystem, Answer(COleVariant(0L)));
        if (info && info->directory)
            method(info->directory, [this](const Call& call, VARIANT*) {
                // Stored under 1000, a number that none of the name tables above uses, so it
                // cannot collide with a named member. A call without arguments keeps the folder
                // set before.
                if (!call.args.empty())
                    SetProperty(1000, call.args[0]); // the data folder, kept for drawing
                return S_OK;
            });
        if (m_kind == Kind::FactoryMade) {
            method(101, [this](const Call&, VARIANT* result) {
                if (result) {
                    result->vt = VT_I2;
                    result->iVal = m_factoryType;
                }
                return S_OK;
            });
            method(102, [this](const Call& call, VARIANT* result) {
                // Only a key other than 0 is taken over, so a description without one leaves the
                // earlier key standing. Method 11 below differs: it overwrites the key even with
                // 0.
                if (const long typeKey = call.args.empty() ? 0 : TypeKeyOf(call.args[0]))
                    m_typeKey = typeKey;
                if (result) {
                    result->vt = VT_BOOL;
                    result->boolVal = call.args.size() == 2 ? VARIANT_TRUE : VARIANT_FALSE;
                }
                return S_OK;
            });
            OnCall(103, Answer(COleVariant(0L)));
            // Set-up with the entity description and the render type: the renderer is ready.
            method(11, [this](const Call& call, VARIANT* result) {
                if (call.args.size() == 2) {
                    double type = 0.0;
                    // A render type that cannot be read as a number leaves the type given by the
                    // factory.
                    if (NumberOf(call.args[1], type))
                        m_factoryType = static_cast<short>(type);
                    m_typeKey = TypeKeyOf(call.args[0]);
                }
                if (result) {
                    result->vt = VT_BOOL;
                    result->boolVal = call.args.size() == 2 ? VARIANT_TRUE : VARIANT_FALSE;
                }
                return S_OK;
            });
        }
        return;
    }
    switch (m_role) {
    case Role::Factory:
        DefineName("CreateRenderer", 1);
        method(1, [](const Call& call, VARIANT* result) {
            // The new object starts with one reference, which passes to the caller through result;
            // without a result it is released at once, or it would leak.
            auto* made = new CServerObject(FactoryMadeInfo().progId, Role::Renderer, &FactoryMadeInfo());
            double type = 0.0;
            if (call.args.size() >= 2 && NumberOf(call.args[1], type))
                made->m_factoryType = static_cast<short>(type);
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = made;
            } else {
                made->Release();
            }
            return S_OK;
        });
        break;
    case Role::List:
        // In a list, member 1 answers the count, 2 appends a symbol and answers its index, and 0
        // fetches one by index.
        method(1, [this](const Call&, VARIANT* result) {
            Return(result, COleVariant(static_cast<long>(m_items.size())));
            return S_OK;
        });
        method(2, [this](const Call&, VARIANT* result) {
            CString name = ClassName();
            // The index is taken before the symbol is appended, so the first one is named with
            // [0], matching the index that the method answers.
            name.AppendFormat("[%ld]", static_cast<long>(m_items.size()));
            m_items.push_back(new CServerObject(name, Role::Symbol, nullptr));
            Return(result, COleVariant(static_cast<long>(m_items.size() - 1)));
            return S_OK;
        });
        method(0, [this](const Call& call, VARIANT* result) {
            double index = -1.0;
            // Compared as a double, before the cast, so a huge index is refused and not wrapped. A
            // fraction is cut off afterwards: 1.7 fetches item 1.
            if (call.args.empty() || !NumberOf(call.args[0], index) || index < 0 ||
                index >= static_cast<double>(m_items.size()))
                return DISP_E_BADINDEX;
            if (result) {
                result->vt = VT_DISPATCH;
                result->pdispVal = m_items[static_cast<size_t>(index)];
                // The list keeps its own reference, and this one is for the caller.
                result->pdispVal->AddRef();
            }
            return S_OK;
        });
        break;
    case Role::Colors:
    case Role::Numbers:
    case Role::ValueMap:
    case Role::FieldSpectrum: {
        // Both helpers use method by reference and so work only inside this function. The handlers
        // they store capture just this and make, which stay valid after it returns.
        auto clearMethod = [this, &method](DISPID dispid) {
            method(dispid, [this](const Call&, VARIANT*) {
                ClearEntries();
                return S_OK;
            });
        };
        // make is a plain function pointer, so a lambda passed here must not capture anything.
        auto addMethod = [this, &method](DISPID dispid, Entry (*make)(const Call&)) {
            method(dispid, [this, make](const Call& call, VARIANT* result) { return AddEntry(make(call), result); });
        };
        if (m_role == Role::Colors || m_role == Role::Numbers) {
            // The same two operations have other numbers in each role: clear and add are 11 and 9
            // for colours, 7 and 5 for numbers.
            clearMethod(m_role == Role::Colors ? 11 : 7);
            addMethod(m_role == Role::Colors ? 9 : 5, &Keyed);
        } else if (m_role == Role::ValueMap) {
            clearMethod(6);
            // 4 text keys, 5 whole-number keys, 7 text keys with a further value, 8 keys that are
            // not whole numbers (kept as doubles, so 1.2 and 1.7 are two classes).
            for (DISPID add : {4, 5, 7, 8})
                addMethod(add, &Keyed);
        } else {
            clearMethod(6);
            // A numeric range (low, high, colour) or a text value (text, colour, further value).
            addMethod(3, [](const Call& call) {
                Entry entry;
                // The arguments (0, 10, 255) give key 0, high 10 and value 255. With fewer than
                // three, a default entry is still added, so the number of entries matches the
                // number of calls.
                if (call.args.size() >= 3) {
                    entry.key = call.args[0];
                    NumberOf(call.args[1], entry.high);
                    NumberOf(call.args[2], entry.value);
                }
                return entry;
            });
            addMethod(4, [](const Call& call) { return call.args.size() >= 2 ? Keyed(call) : Entry{}; });
        }
        break;
    }
    case Role::Paint:
        // The size of an 8 x 8 pattern.
        OnCall(7, Answer(COleVariant(1L)));
        break;
    case Role::Font:
        // A font needs names only: its members are plain properties, which the object keeps and
        // answers without a handler.
        for (const auto& [name, dispid] : std::vector<std::pair<const char*, DISPID>>{
                 {"Name", 0}, {"Size", 2}, {"Bold", 3}, {"Italic", 4}, {"Underline", 5}, {"Strikethrough", 6},
                 {"Weight", 7}, {"Charset", 8}})
            DefineName(name, dispid);
        break;
    default:
        break;
    }
}

const KindInfo* InfoOf(const std::string& progId)
{
    // ProgIDs are compared without regard to case, as COM does. The pointer returned stays valid,
    // because the table is never changed after it is built.
    for (const KindInfo& info : Kinds())
        if (strcasecmp(info.progId, progId.c_str()) == 0)
            return &info;
    return nullptr;
}
} // namespace render_servers

using render_servers::CServerObject;
using render_servers::FolderKey;
using render_servers::GridResolver;
using render_servers::GridResolverLock;
using render_servers::InfoOf;
using render_servers::Kind;
using render_servers::KindInfo;
using render_servers::Kinds;
using render_servers::PainterEntry;
using render_servers::PainterLock;
using render_servers::Painters;
using render_servers::Role;

const std::vector<std::string>& RenderServerProgIds()
{
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> all;
        for (const KindInfo& info : Kinds())
            all.emplace_back(info.progId);
        // These two have no row in Kinds() and are added by hand; CreateRenderServer must know the
        // same two names, or a registered ProgID would yield no object.
        all.emplace_back("Faldrin.RendererFactory");
        all.emplace_back("StdFont");
        return all;
    }();
    return ids;
}

IDispatch* CreateRenderServer(const std::string& progId)
{
    if (strcasecmp(progId.c_str(), "Faldrin.RendererFactory") == 0)
        return new CServerObject("Faldrin.RendererFactory", Role::Factory, nullptr);
    if (strcasecmp(progId.c_str(), "StdFont") == 0)
        return new CServerObject("StdFont", Role::Font, nullptr);
    const KindInfo* info = InfoOf(progId);
    if (!info)
        return nullptr;
    // The pie gets the role Open but keeps its table row; SetupMethods therefore tests the kind as
    // well as the role to give it the top-level methods.
    return new CServerObject(info->progId, info->kind == Kind::Pie ? Role::Open : Role::Renderer, info);
}

void RegisterRenderServers()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        // A ProgID that is already registered is left alone, so a class registered earlier takes
        // precedence. The factory function holds its own copy of the name, as it is called long
        // after this loop.
        for (const std::string& progId : RenderServerProgIds())
            if (!IsProgIDRegistered(progId.c_str()))
                RegisterProgID(progId.c_str(),
                               std::function<IUnknown*()>([progId]() -> IUnknown* { return CreateRenderServer(progId); }));
    });
}

void SetRenderGridResolver(RenderGridResolver resolver)
{
    // A ResolveGrid call that has already made its copy still runs the former resolver, so what
    // that one refers to must live until such calls are over.
    std::lock_guard<std::mutex> guard(GridResolverLock());
    GridResolver() = std::move(resolver);
}

long RegisterDrawingObjectPainter(const std::string& folder, long typeKey, DrawingObjectPainter painter)
{
    static long last = 0;
    const std::string key = FolderKey(folder);
    std::lock_guard<std::mutex> guard(PainterLock());
    // One painter per folder and type: the newest replaces any other.
    for (auto it = Painters().begin(); it != Painters().end();)
        it = it->second.folder == key && it->second.typeKey == typeKey ? Painters().erase(it) : std::next(it);
    // Counted under the lock, so tokens are unique across threads. The first is 1, which leaves 0
    // free to mean "none".
    const long token = ++last;
    Painters()[token] = PainterEntry{key, typeKey, std::move(painter)};
    return token;
}

void UnregisterDrawingObjectPainter(long token)
{
    // Only the table entry goes. A drawing that already got its copy from PainterOf may still run
    // the painter after this returns.
    std::lock_guard<std::mutex> guard(PainterLock());
    Painters().erase(token);
}
