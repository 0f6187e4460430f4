/*
 * Serves a map of raster, drawing and ArcSDE layers to COM clients, holding the layers in drawing
 * order and looking them up by id. Opening a source fills a layer; Project then brings it in line
 * with the map's spatial reference just before extents, drawing, tips or identify need it. Many
 * refused requests return S_OK with a false flag or an empty result and leave a code and text in
 * one shared error slot, which stays pending until ClearError. Identify takes two steps:
 * GenerateIdentifyResults stores a snapshot, and the identify getters answer from it.
 */
#include "platform/components/ArcObjectsComponent.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/RefCounted.h"
#include "platform/components/ArcObjectsMapLayer.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/mapobjects/SDEServer.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ao;

// Layer ids are handed out by the process, not by one component: an id kept across a
// shutdown never names a layer of the next component.
std::atomic<LONGLONG> s_nextLayerId{1};

// Copies the characters into a std::string at once, so the result no longer depends on the BSTR or
// on what BSTRToText returned.
std::string Text(BSTR text)
{
    return std::string(static_cast<const char*>(BSTRToText(text)));
}

// The new string belongs to whoever receives it: through an out-parameter that is the client,
// while NewStringArray frees its own.
BSTR NewText(const std::string& text)
{
    return TextToBSTR(text);
}

// VARIANT_TRUE is -1, not 1, so a bool must not be cast straight to VARIANT_BOOL. In the other
// direction the methods test incoming flags with != 0, which also accepts a client's 1 as true.
VARIANT_BOOL Flag(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Builds a zero-based array of BSTRs for the client to own. An empty list gives an array without
// elements, not a null pointer; null means that the array could not be created.
SAFEARRAY* NewStringArray(const std::vector<std::string>& items)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; array && i < static_cast<LONG>(items.size()); ++i) {
        BSTR item = NewText(items[static_cast<size_t>(i)]);
        // SafeArrayPutElement stores its own copy of a BSTR, so the temporary has to be freed on
        // each pass or it would leak.
        SafeArrayPutElement(array, &i, item);
        SysFreeString(item);
    }
    return array;
}

// A range test, so it relies on the file kinds being numbered without foreign values between
// aoFileRaster and aoFileLYR.
bool IsFileKind(LONG kind)
{
    return kind >= aoFileRaster && kind <= aoFileLYR;
}

/// The map's kind of layer for a kind of file layer the component knows.
LayerKind LayerKindOf(LONG kind)
{
    // Whatever is neither raster nor CAD becomes LYR, so callers check the number with IsFileKind
    // first.
    return kind == aoFileRaster ? LayerKind::Raster : kind == aoFileCAD ? LayerKind::CAD : LayerKind::LYR;
}

/// The reference count and the IDispatch members of an object whose interfaces are reached
/// through their own slots only: it has no type information and no late-bound members.
template <class... Interfaces>
class CEarlyBoundObject : public CRefCounted<Interfaces...>
{
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    // Kept out of public reach so that objects end through their reference count, not through a
    // delete or a local variable going out of scope.
    ~CEarlyBoundObject() override = default;
};

/// A spatial-reference object handed to clients.
class CSpatialReferenceObject final : public CEarlyBoundObject<IArcObjectsSpatialReference>
{
public:
    // Takes over the spatial reference. Callers pass a clone or a newly parsed one, so the object
    // stays usable after the map or layer it came from has changed or gone.
    explicit CSpatialReferenceObject(SrsPtr srs) : m_srs(std::move(srs)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IArcObjectsSpatialReference) {
            *object = static_cast<IArcObjectsSpatialReference*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT GetName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        // The object may wrap no spatial reference, and OSRGetName may find no name; both reach
        // the client as an empty string with S_OK.
        const char* text = m_srs ? OSRGetName(m_srs.get()) : nullptr;
        *name = NewText(text ? text : "");
        return S_OK;
    }
    HRESULT IsProjected(VARIANT_BOOL* projected) override
    {
        if (!projected)
            return E_POINTER;
        *projected = Flag(m_srs && OSRIsProjected(m_srs.get()));
        return S_OK;
    }
    HRESULT GetString(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = NewText(EsriWkt(m_srs.get()));
        return S_OK;
    }

private:
    ~CSpatialReferenceObject() override = default;
    SrsPtr m_srs;
};

// --- The component --------------------------------------------------------------------------------

class CArcObjectsViewComponent final : public CEarlyBoundObject<IArcObjectsView, IArcObjectsError>
{
public:
    CArcObjectsViewComponent()
    {
        GDALAllRegister();
        // The component cannot serve its layers without the drivers it reads them with.
        std::string missing;
        // Gathers the absent drivers in one text, for example "GTiff, DXF" when those two are
        // missing. A constructor cannot return an HRESULT, so the text is kept for
        // GetCreationErrorText and the object is created all the same.
        for (const char* driver : {"GTiff", "DXF", "GPKG"})
            if (!GDALGetDriverByName(driver))
                missing += missing.empty() ? driver : std::string(", ") + driver;
        if (!missing.empty())
            m_creationError = "The GDAL drivers " + missing + " are not available.";
    }

    // --- IUnknown / IDispatch -------------------------------------------------------------------
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown and IDispatch are both answered through the IArcObjectsView base. COM compares
        // objects by their IUnknown pointer, so it must be the same one each time; the error
        // interface is a second base with an address of its own, which is why each branch casts
        // explicitly.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IArcObjectsView)
            *object = static_cast<IArcObjectsView*>(this);
        else if (riid == IID_IArcObjectsError)
            *object = static_cast<IArcObjectsError*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // --- IArcObjectsError -----------------------------------------------------------------------
    HRESULT GetLastErrorText(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = NewText(m_lastError);
        return S_OK;
    }
    HRESULT GetLastErrorCode(LONG* code) override { return code ? (*code = m_lastCode, S_OK) : E_POINTER; }
    HRESULT ClearError() override
    {
        m_errorPending = false;
        m_lastCode = 0;
        return S_OK;
    }
    HRESULT GetCreationErrorText(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = NewText(m_creationError);
        return S_OK;
    }
    HRESULT IsErrorPending(VARIANT_BOOL* pending) override
    {
        return pending ? (*pending = Flag(m_errorPending), S_OK) : E_POINTER;
    }

    // --- IArcObjectsView: the map ---------------------------------------------------------------
    HRESULT GetLayerCount(LONGLONG* count) override
    {
        return count ? (*count = static_cast<LONGLONG>(m_layers.size()), S_OK) : E_POINTER;
    }
    HRESULT Shutdown() override
    {
        // Empties the map and the identify snapshot, but the map's spatial reference and the last
        // error stay, and the component can take new layers afterwards.
        m_layers.clear();
        m_identify.clear();
        return S_OK;
    }
    HRESULT AddFileLayer(LONG kind, BSTR path, LONGLONG* id) override
    {
        if (!id)
            return E_POINTER;
        // Checked before an id is taken, so a refused kind uses up no id and adds nothing to the
        // map.
        if (!IsFileKind(kind))
            return Fail(E_INVALIDARG, "Unknown kind of file layer.");
        auto layer = std::make_unique<Layer>();
        layer->id = s_nextLayerId++;
        layer->kind = LayerKindOf(kind);
        layer->path = Text(path);
        // The outcome is not tested here: a file that cannot be opened still becomes a layer with
        // an id, marked invalid, and the reason waits in the error slot. Clients learn of it
        // through IsLayerValid or IsErrorPending.
        OpenFile(*layer);
        *id = layer->id;
        // Appending puts the new layer last in drawing order, on top of the layers already there.
        m_layers.push_back(std::move(layer));
        return S_OK;
    }
    HRESULT ReloadFileLayer(LONG kind, BSTR path, LONGLONG id, LONGLONG* newId) override
    {
        if (!newId)
            return E_POINTER;
        // Uses Find, not FindOrFail, because an unknown id is no error here: an id kept from
        // before a shutdown simply leads to a new layer, and newId tells the client its number.
        Layer* layer = Find(id);
        if (!layer)
            return AddFileLayer(kind, path, newId);
        if (!IsFileKind(kind))
            return Fail(E_INVALIDARG, "Unknown kind of file layer.");
        // The old source is let go only after the kind has been accepted, so a refused call leaves
        // the layer as it was. Reusing the Layer object keeps its id and its place in the drawing
        // order.
        layer->CloseSource();
        layer->kind = LayerKindOf(kind);
        layer->path = Text(path);
        OpenFile(*layer);
        *newId = layer->id;
        return S_OK;
    }
    HRESULT RemoveLayer(LONGLONG id, VARIANT_BOOL* removed) override
    {
        if (!removed)
            return E_POINTER;
        // A layer that is not in the map is already removed (so a client holding an id from
        // before a shutdown can let go of it).
        m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(), [&](const auto& l) { return l->id == id; }),
                       m_layers.end());
        *removed = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetLayerIDs(SAFEARRAY** ids) override
    {
        if (!ids)
            return E_POINTER;
        // Ids travel as decimal text, since the array holds strings; they come in drawing order,
        // bottom layer first.
        std::vector<std::string> texts;
        for (const auto& layer : m_layers)
            texts.push_back(std::to_string(layer->id));
        *ids = NewStringArray(texts);
        return S_OK;
    }
    HRESULT RemoveAllLayers() override
    {
        // The identify snapshot may outlive the layers because it holds copies of names and
        // values, not pointers into them.
        m_layers.clear();
        return S_OK;
    }
    HRESULT AddSDELayer(BSTR server, BSTR instance, BSTR user, BSTR password, BSTR database, BSTR version,
                        BSTR layerName, LONGLONG* id) override
    {
        if (!id)
            return E_POINTER;
        auto layer = std::make_unique<Layer>();
        layer->id = s_nextLayerId++;
        layer->kind = LayerKind::SDE;
        layer->name = Text(layerName);
        std::string geoPackage;
        // Fills geoPackage with the path of the file that stands for the database; OpenSDE later
        // opens that path as an ordinary vector dataset.
        const long code = mo::ConnectSDE(Text(server), Text(instance), Text(database), Text(user), Text(password),
                                         geoPackage);
        if (code != mo::kSDEOk) {
            // The layer joins the map as one whose source cannot be reached.
            SetError(code, "The ArcSDE server did not accept the connection (error " + std::to_string(code) + ").");
        } else {
            // The path must be set before OpenSDE, which reads it, and the name too, since it is
            // the key for finding the table in the file.
            layer->path = geoPackage;
            OpenSDE(*layer);
        }
        *id = layer->id;
        m_layers.push_back(std::move(layer));
        return S_OK;
    }
    HRESULT ExportLYR(LONGLONG id, BSTR, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        *done = VARIANT_FALSE;
        if (!FindOrFail(id))
            return S_OK;
        SetError(1, "Layer files (.lyr) cannot be written: their format is not open.");
        return S_OK;
    }

    // --- Display settings ---------------------------------------------------------------------
    HRESULT IsTransparencyAvaliable(LONGLONG id, VARIANT_BOOL* available) override
    {
        if (!available)
            return E_POINTER;
        // An unknown id already leaves its error in FindOrFail, so the test below adds one just
        // for a layer that exists but could not be opened.
        Layer* layer = FindOrFail(id);
        *available = Flag(layer && layer->valid);
        if (layer && !layer->valid)
            SetError(2, "The layer " + layer->name + " has no readable source.");
        return S_OK;
    }
    HRESULT SetLayerTransparency(LONGLONG id, LONGLONG value, VARIANT_BOOL* done) override
    {
        // The setters share SetSetting, which finds the layer and reports through done. The lambda
        // checks the value and returns false to refuse it; the comma expression records the error
        // and yields that false in one statement.
        return SetSetting(id, done, [&](Layer& layer) {
            if (value < 0 || value > 100)
                return SetError(3, "Transparency is a percentage from 0 to 100."), false;
            layer.transparency = value;
            return true;
        });
    }
    HRESULT GetLayerTransparency(LONGLONG id, LONGLONG* value) override
    {
        if (!value)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *value = layer ? layer->transparency : 0;
        return S_OK;
    }
    HRESULT GetLayerBrightnessContrast(LONGLONG id, LONGLONG* brightness, LONGLONG* contrast,
                                       VARIANT_BOOL* done) override
    {
        if (!brightness || !contrast || !done)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *brightness = layer ? layer->brightness : 0;
        *contrast = layer ? layer->contrast : 0;
        *done = Flag(layer != nullptr);
        return S_OK;
    }
    HRESULT SetLayerBrightnessContrast(LONGLONG id, LONGLONG brightness, LONGLONG contrast, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            // Both values are checked before either is stored, so a refused pair changes nothing:
            // brightness 20 with contrast 150 leaves the old brightness in place.
            if (brightness < -100 || brightness > 100 || contrast < -100 || contrast > 100)
                return SetError(3, "Brightness and contrast range from -100 to 100."), false;
            layer.brightness = brightness;
            layer.contrast = contrast;
            return true;
        });
    }
    HRESULT SetLayerRasterTransparency(LONGLONG id, VARIANT_BOOL on, LONGLONG red, LONGLONG green, LONGLONG blue,
                                       VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            if (layer.kind != LayerKind::Raster)
                return SetError(4, "Only raster layers have a transparent colour."), false;
            // Channels outside a byte are clamped instead of refused: 300 becomes 255 and -5
            // becomes 0. Without this the cast would wrap 300 round to 44.
            auto byte = [](LONGLONG v) { return static_cast<BYTE>(std::clamp<LONGLONG>(v, 0, 255)); };
            layer.keyed = on != 0;
            layer.keyColor = RGB(byte(red), byte(green), byte(blue));
            return true;
        });
    }
    HRESULT AreMapTipsAvaliable(LONGLONG id, VARIANT_BOOL* available) override
    {
        if (!available)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *available = Flag(layer && layer->valid && layer->IsFeatureLayer());
        if (layer && !layer->IsFeatureLayer())
            SetError(4, "Only feature layers have map tips.");
        return S_OK;
    }
    HRESULT GetMapTipLayerCount(LONGLONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = std::count_if(m_layers.begin(), m_layers.end(), [](const auto& l) { return l->mapTips; });
        return S_OK;
    }
    HRESULT SetLayerMapTips(LONGLONG id, VARIANT_BOOL on, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            // Switching tips off is accepted for every kind of layer; switching them on needs
            // features to take the text from.
            if (on && !layer.IsFeatureLayer())
                return SetError(4, "Only feature layers have map tips."), false;
            layer.mapTips = on != 0;
            return true;
        });
    }
    HRESULT GetLayerMapTips(LONGLONG id, VARIANT_BOOL* on) override
    {
        if (!on)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *on = Flag(layer && layer->mapTips);
        return S_OK;
    }
    HRESULT GetLayerMapTipText(LONGLONG id, double x, double y, double tolerance, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *text = NewText(layer && layer->mapTips ? TipOf(*layer, x, y, tolerance) : std::string());
        return S_OK;
    }
    HRESULT GetMapTipText(double x, double y, double tolerance, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        // The top-most layer (the last drawn) with a tip at the point answers.
        std::string tip;
        // Walks the drawing order backwards and stops at the first text that is not empty. A top
        // layer without a feature near the point, or whose nearest feature has an empty name,
        // therefore lets the layer below answer.
        for (auto it = m_layers.rbegin(); it != m_layers.rend() && tip.empty(); ++it)
            if ((*it)->mapTips && (*it)->visible)
                tip = TipOf(**it, x, y, tolerance);
        *text = NewText(tip);
        return S_OK;
    }
    HRESULT EditLayerFeatureRendering(LONGLONG id, BSTR, LONGLONG, LONGLONG, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        *done = VARIANT_FALSE;
        if (FindOrFail(id))
            SetError(5, "Feature rendering is set through the layer's display settings.");
        return S_OK;
    }

    // --- Fields -----------------------------------------------------------------------------------
    HRESULT GetLayerFields(LONGLONG id, SAFEARRAY** pairs) override
    {
        if (!pairs)
            return E_POINTER;
        std::vector<std::string> items;
        // Names and types alternate in one flat array, so a client reads it in steps of two. The
        // two vectors run in parallel: entry i of fieldTypes belongs to entry i of fields.
        if (Layer* layer = FindOrFail(id))
            for (size_t i = 0; i < layer->fields.size(); ++i) {
                items.push_back(layer->fields[i]);
                items.push_back(layer->fieldTypes[i]);
            }
        *pairs = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetLayerPrimaryDisplayField(LONGLONG id, BSTR* field) override
    {
        if (!field)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        // A negative index stands for both an unknown layer and a layer without a name field, so a
        // non-negative one below also proves that layer is not null.
        const int index = layer ? layer->NameField() : -1;
        *field = NewText(index >= 0 ? layer->fields[static_cast<size_t>(index)] : std::string());
        return S_OK;
    }
    HRESULT SetLayerPrimaryDisplayField(LONGLONG id, BSTR field, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            const std::string name = Text(field);
            // The name is checked against the layer's fields first, so an unknown field leaves the
            // earlier choice in force.
            if (layer.FieldIndex(name) < 0)
                return SetError(6, "The layer has no field " + name + "."), false;
            layer.primaryField = name;
            return true;
        });
    }

    // --- Extents, names, children ----------------------------------------------------------------
    HRESULT GetLayerExtents(LONGLONG id, double* bottom, double* top, double* right, double* left, BSTR child,
                            VARIANT_BOOL* done) override
    {
        if (!bottom || !top || !right || !left || !done)
            return E_POINTER;
        *done = VARIANT_FALSE;
        Layer* layer = FindOrFail(id);
        if (!layer)
            return S_OK;
        // An unreadable layer, one without located features and an unknown child of a feature
        // layer all end in the same empty box. The four outputs are then left as the client passed
        // them, so done has to be looked at first.
        Envelope box = ExtentOf(*layer, Text(child));
        if (box.IsEmpty()) {
            SetError(7, "The layer " + layer->name + " has no extent.");
            return S_OK;
        }
        *bottom = box.minY, *top = box.maxY, *right = box.maxX, *left = box.minX;
        *done = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetLayerName(LONGLONG id, BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *name = NewText(layer ? layer->name : std::string());
        return S_OK;
    }
    HRESULT GetLayerChildren(LONGLONG id, BSTR parent, SAFEARRAY** children) override
    {
        if (!children)
            return E_POINTER;
        std::vector<std::string> names;
        // A layer that is not found and a non-empty parent both give an empty array; just the
        // first of them records an error.
        Layer* layer = FindOrFail(id);
        // A drawing's layers are its children; they have none of their own.
        if (layer && Text(parent).empty())
            for (const auto& [child, visible] : layer->children)
                names.push_back(child);
        *children = NewStringArray(names);
        return S_OK;
    }
    HRESULT GetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL* visible) override
    {
        if (!visible)
            return E_POINTER;
        bool* flag = VisibilityOf(id, Text(child));
        *visible = Flag(flag && *flag);
        return S_OK;
    }
    HRESULT SetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL visible, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        // The pointer leads straight into the layer, so writing through it changes the setting. An
        // empty child name addresses the layer itself.
        bool* flag = VisibilityOf(id, Text(child));
        if (flag)
            *flag = visible != 0;
        *done = Flag(flag != nullptr);
        return S_OK;
    }
    HRESULT GetChildValid(LONGLONG id, BSTR child, VARIANT_BOOL* valid) override
    {
        if (!valid)
            return E_POINTER;
        // The order of the tests below matters: when the layer itself is invalid the child is not
        // looked up, so no misleading "no child" error replaces the reason noted when the source
        // failed to open.
        Layer* layer = FindOrFail(id);
        *valid = Flag(layer && layer->valid && VisibilityOf(id, Text(child)) != nullptr);
        return S_OK;
    }
    HRESULT IsLayerFeatureLayer(LONGLONG id, BSTR, VARIANT_BOOL* feature) override
    {
        if (!feature)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *feature = Flag(layer && layer->IsFeatureLayer());
        return S_OK;
    }
    HRESULT IsLayerValid(LONGLONG id, BSTR child, VARIANT_BOOL* valid) override
    {
        return GetChildValid(id, child, valid);
    }

    // --- Identify -------------------------------------------------------------------------------------
    HRESULT GenerateIdentifyResults(double x1, double y1, double x2, double y2, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        // The previous results go first, so the snapshot describes one request at a time; a search
        // that finds nothing leaves it empty and still reports success.
        m_identify.clear();
        // The corners may come in any order: a box dragged from (10, 9) to (2, 5) becomes minimum
        // (2, 5) and maximum (10, 9), which the overlap tests rely on.
        const Envelope area{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        for (const auto& layer : m_layers)
            if (layer->valid && layer->visible)
                Identify(*layer, area);
        *done = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetIdentifyLayerNames(SAFEARRAY** names) override
    {
        if (!names)
            return E_POINTER;
        std::vector<std::string> items;
        for (const auto& layer : m_identify)
            items.push_back(layer.name);
        *names = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetIdentifyFeatureNames(BSTR layerName, SAFEARRAY** names) override
    {
        if (!names)
            return E_POINTER;
        std::vector<std::string> items;
        // An unknown layer name is answered with an empty array and no error, as a layer in which
        // nothing was found is absent from the snapshot too.
        if (const IdentifiedLayer* layer = FindIdentified(Text(layerName)))
            for (const auto& feature : layer->features)
                items.push_back(feature.name);
        *names = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetIdentifyFieldNameValues(BSTR layerName, BSTR featureName, SAFEARRAY** pairs) override
    {
        if (!pairs)
            return E_POINTER;
        std::vector<std::string> items;
        if (const IdentifiedLayer* layer = FindIdentified(Text(layerName))) {
            const std::string name = Text(featureName);
            for (const auto& feature : layer->features)
                if (feature.name == name) {
                    // Field and value follow each other in the flat array, for example "TYPE",
                    // "Road", "LANES", "2".
                    for (const auto& [field, value] : feature.fields) {
                        items.push_back(field);
                        items.push_back(value);
                    }
                    // Identify has numbered repeated names, so the first match is the feature the
                    // client means.
                    break;
                }
        }
        *pairs = NewStringArray(items);
        return S_OK;
    }
    HRESULT GetLayerLinearUnitName(LONGLONG id, BSTR, VARIANT_BOOL* projected, BSTR* name) override
    {
        if (!projected || !name)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        OGRSpatialReferenceH srs = layer ? layer->Srs() : nullptr;
        std::string unit;
        if (srs) {
            // OSR keeps ownership of the unit name and hands out a pointer into the spatial
            // reference, so it is copied into a string and not freed. A projected reference is
            // asked for its linear unit, such as metre, a geographic one for its angular unit,
            // such as degree.
            char* units = nullptr;
            if (OSRIsProjected(srs))
                OSRGetLinearUnits(srs, &units);
            else
                OSRGetAngularUnits(srs, &units);
            unit = units ? units : "";
        }
        *projected = Flag(srs && OSRIsProjected(srs));
        *name = NewText(unit);
        return S_OK;
    }
    HRESULT Refresh() override { return S_OK; }

    // --- Drawing ---------------------------------------------------------------------------------------
    HRESULT Draw(LONG_PTR dc, LONG left, LONG right, LONG top, LONG bottom, double mapLeft, double mapRight,
                 double mapBottom, double mapTop, LONG pixelsPerInch) override
    {
        // Later layers cover earlier ones. DrawOne skips a layer that is hidden or has no source,
        // so one bad layer does not stop the rest, and the call still returns S_OK.
        for (const auto& layer : m_layers)
            DrawOne(dc, *layer, View{mapLeft, mapRight, mapBottom, mapTop, left, right, top, bottom});
        return S_OK;
    }
    HRESULT DrawLayer(LONG_PTR dc, LONG left, LONG right, LONG top, LONG bottom, double mapLeft, double mapRight,
                      double mapBottom, double mapTop, LONG pixelsPerInch, LONGLONG id) override
    {
        Layer* layer = FindOrFail(id);
        // FindOrFail has already written the message; Fail is given that same text and replaces
        // the code with E_INVALIDARG, so here the failure shows in the return value as well as in
        // the error slot.
        if (!layer)
            return Fail(E_INVALIDARG, m_lastError);
        DrawOne(dc, *layer, View{mapLeft, mapRight, mapBottom, mapTop, left, right, top, bottom});
        return S_OK;
    }

    // --- Spatial references ---------------------------------------------------------------------------
    HRESULT GetMapSpatialReferenceString(BSTR* text) override
    {
        return text ? (*text = NewText(EsriWkt(m_mapSrs.get())), S_OK) : E_POINTER;
    }
    HRESULT GetMapSpatialReference(IUnknown** reference) override
    {
        // The client gets a copy, so a later SetMapSpatialReferenceString does not alter an object
        // it already holds. An object is returned even when the map has no spatial reference.
        if (!reference)
            return E_POINTER;
        *reference = static_cast<IArcObjectsSpatialReference*>(new CSpatialReferenceObject(CloneSrs(m_mapSrs.get())));
        return S_OK;
    }
    HRESULT SetMapSpatialReferenceString(BSTR text, VARIANT_BOOL* done) override
    {
        if (!done)
            return E_POINTER;
        const std::string wanted = Text(text);
        SrsPtr srs = SrsFromText(wanted);
        // Empty text is a valid request that removes the map's spatial reference. Text that is
        // given but cannot be parsed is refused and the current reference stays.
        if (!wanted.empty() && !srs) {
            *done = VARIANT_FALSE;
            SetError(8, "The spatial reference could not be read.");
            return S_OK;
        }
        // The reference and its text have to change together, because Project compares the text to
        // decide whether a layer is out of date. No layer is touched here; each one is projected
        // again when it is next used.
        m_mapSrs = std::move(srs);
        m_mapSrsText = m_mapSrs ? EsriWkt(m_mapSrs.get()) : std::string();
        *done = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetLayerSpatialReferenceString(LONGLONG id, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *text = NewText(layer ? EsriWkt(layer->Srs()) : std::string());
        return S_OK;
    }
    HRESULT SetLayerSpatialReferenceString(LONGLONG id, BSTR text, VARIANT_BOOL* done) override
    {
        return SetSetting(id, done, [&](Layer& layer) {
            const std::string wanted = Text(text);
            SrsPtr srs = SrsFromText(wanted);
            // As for the map, empty text takes the given reference away, and unreadable text
            // leaves the layer unchanged.
            if (!wanted.empty() && !srs)
                return SetError(8, "The spatial reference could not be read."), false;
            layer.givenSrs = std::move(srs);
            layer.projectedFor = "-"; // made again for the next drawing
            return true;
        });
    }
    HRESULT GetLayerSpatialReference(LONGLONG id, IUnknown** reference) override
    {
        if (!reference)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *reference = static_cast<IArcObjectsSpatialReference*>(
            new CSpatialReferenceObject(CloneSrs(layer ? layer->Srs() : nullptr)));
        return S_OK;
    }
    HRESULT GetWGS84SpatialReference(IUnknown** reference) override
    {
        if (!reference)
            return E_POINTER;
        *reference = static_cast<IArcObjectsSpatialReference*>(new CSpatialReferenceObject(SrsFromText("EPSG:4326")));
        return S_OK;
    }

private:
    struct IdentifiedFeature
    {
        std::string name;
        // Name and value pairs in the order of the layer's fields, copied so that they do not
        // depend on the layer.
        std::vector<std::pair<std::string, std::string>> fields;
    };
    struct IdentifiedLayer
    {
        std::string name;
        std::vector<IdentifiedFeature> features;
    };

    ~CArcObjectsViewComponent() override = default;

    HRESULT Fail(HRESULT hr, const std::string& text)
    {
        SetError(hr, text);
        return hr;
    }
    // One slot holds the latest error; each new one overwrites the last, and a successful call
    // does not reset it. A client that wants to know which call failed has to clear the error
    // before it and ask right after it.
    void SetError(long code, const std::string& text)
    {
        m_lastCode = static_cast<LONG>(code);
        m_lastError = text;
        m_errorPending = true;
    }

    // The pointer stays good while other layers are added or removed, since each layer has its own
    // allocation, but not after the layer itself is erased.
    Layer* Find(LONGLONG id)
    {
        for (const auto& layer : m_layers)
            if (layer->id == id)
                return layer.get();
        return nullptr;
    }
    // For methods where an unknown id is the client's mistake: the error is recorded here, so
    // callers need only handle the null.
    Layer* FindOrFail(LONGLONG id)
    {
        Layer* layer = Find(id);
        if (!layer)
            SetError(9, "No layer with the id " + std::to_string(id) + " is in the map.");
        return layer;
    }
    // Runs change on the layer with this id and turns its result into done. The short-circuit
    // keeps change from running without a layer, and a refused value still returns S_OK, so
    // clients must look at done.
    template <class Change>
    HRESULT SetSetting(LONGLONG id, VARIANT_BOOL* done, Change change)
    {
        if (!done)
            return E_POINTER;
        Layer* layer = FindOrFail(id);
        *done = Flag(layer && change(*layer));
        return S_OK;
    }
    // Finds the flag that shows or hides a layer or one of its children, or returns null with an
    // error recorded. The pointer leads into the layer, so it is for immediate use and not for
    // keeping.
    bool* VisibilityOf(LONGLONG id, const std::string& child)
    {
        Layer* layer = FindOrFail(id);
        if (!layer)
            return nullptr;
        if (child.empty())
            return &layer->visible;
        auto found = layer->children.find(child);
        if (found == layer->children.end()) {
            SetError(10, "The layer " + layer->name + " has no child " + child + ".");
            return nullptr;
        }
        return &found->second;
    }

    // Fills the layer from its path according to its kind. Features are read into memory and their
    // dataset is closed again, while a raster keeps its dataset open because its pixels are read
    // when needed.
    void OpenFile(Layer& layer)
    {
        // The file name without folder and extension, so "maps/town.dxf" is shown as "town". It is
        // set before the checks so that an unreadable layer still has a name for lists and
        // messages.
        layer.name = std::filesystem::path(layer.path).stem().string();
        // Pessimistic start: each early return below leaves the layer invalid, and a reload cannot
        // keep the spatial reference of the previous file.
        layer.valid = false;
        layer.sourceSrs.reset();
        if (layer.kind == LayerKind::LYR) {
            // Layer files are a closed format: the layer is known by its name only.
            SetError(11, "The layer file " + layer.path + " cannot be read.");
            return;
        }
        // The overload with an error code reports an unreadable path as false instead of throwing
        // through a COM method.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(layer.path, ec)) {
            SetError(12, "The file " + layer.path + " does not exist.");
            return;
        }
        // Asking for one kind of data keeps GDAL from opening the file with a driver that cannot
        // supply what the layer needs.
        const unsigned flags = (layer.kind == LayerKind::Raster ? GDAL_OF_RASTER : GDAL_OF_VECTOR) | GDAL_OF_READONLY;
        GDALDatasetH dataset = GDALOpenEx(layer.path.c_str(), flags, nullptr, nullptr, nullptr);
        if (!dataset) {
            SetError(12, "The file " + layer.path + " cannot be read.");
            return;
        }
        // The reference belongs to the dataset and would vanish with it, so the layer keeps a
        // clone. For drawings the first source layer is asked when the dataset itself has none.
        if (OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset))
            layer.sourceSrs = CloneSrs(srs);
        if (layer.kind == LayerKind::Raster) {
            layer.dataset = dataset;
        } else {
            for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) {
                OGRLayerH source = GDALDatasetGetLayer(dataset, i);
                if (!layer.sourceSrs)
                    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(source))
                        layer.sourceSrs = CloneSrs(srs);
                ReadFeatures(layer, source, true);
                break; // a drawing is read as one layer of features
            }
            // Follows ReadFeatures, because the source layer it reads from belongs to the dataset
            // and ends with it.
            GDALClose(dataset);
        }
        layer.valid = true;
        // A mark that can match neither the empty text of a map without a spatial reference nor a
        // real one, so the next use projects the layer. An empty string would not do, as it is a
        // legitimate value of m_mapSrsText.
        layer.projectedFor = "-";
    }

    void OpenSDE(Layer& layer)
    {
        GDALDatasetH dataset =
            GDALOpenEx(layer.path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        // The table is looked up by the layer's name; a file that does not open and a table that
        // is not there take the same path and give the same error.
        OGRLayerH source = dataset ? GDALDatasetGetLayerByName(dataset, layer.name.c_str()) : nullptr;
        if (!source) {
            SetError(13, "The ArcSDE layer " + layer.name + " does not exist.");
        } else {
            if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(source))
                layer.sourceSrs = CloneSrs(srs);
            ReadFeatures(layer, source, false);
            layer.valid = true;
            layer.projectedFor = "-";
        }
        // Reached on success and failure alike, so a dataset that opened but lacks the table is
        // closed too.
        if (dataset)
            GDALClose(dataset);
    }

    /// Brings the layer's projected geometries and warped raster in line with the map's
    /// spatial reference.
    void Project(Layer& layer)
    {
        // Makes the call cheap enough to stand in front of each use: a layer is projected once per
        // map reference, and again after its own reference or source has changed.
        if (layer.projectedFor == m_mapSrsText)
            return;
        layer.projectedFor = m_mapSrsText;
        // The warped raster was made for the earlier map reference and reads from the layer's
        // dataset, so it is closed before a new one takes its place.
        if (layer.warped) {
            GDALClose(layer.warped);
            layer.warped = nullptr;
        }
        OGRSpatialReferenceH from = layer.Srs();
        const bool differ = !SameSrs(from, m_mapSrs.get());
        if (layer.kind == LayerKind::Raster) {
            // When both references agree no warped copy is made and the original raster serves
            // directly.
            if (differ && layer.dataset) {
                char* target = nullptr;
                OSRExportToWkt(m_mapSrs.get(), &target);
                char* source = nullptr;
                OSRExportToWkt(from, &source);
                // Creates a virtual dataset: pixels are warped when they are read, not here. It
                // needs the source dataset to stay open. Nearest neighbour takes over existing
                // pixel values without blending them, so identify shows values that occur in the
                // raster.
                layer.warped = GDALAutoCreateWarpedVRT(layer.dataset, source, target, GRA_NearestNeighbour, 0.0, nullptr);
                CPLFree(target);
                CPLFree(source);
            }
            return;
        }
        OGRCoordinateTransformationH transform = differ ? OCTNewCoordinateTransformation(from, m_mapSrs.get()) : nullptr;
        for (Feature& feature : layer.features) {
            // The earlier projection goes first, so a feature whose transformation fails, or that
            // needs none, does not keep coordinates from another spatial reference.
            feature.projected.reset();
            if (transform && feature.geometry) {
                // Works on a clone: the source geometry stays untouched, so each change of
                // reference starts from the original coordinates and errors do not add up.
                GeometryPtr copy(OGR_G_Clone(feature.geometry.get()));
                if (OGR_G_Transform(copy.get(), transform) == OGRERR_NONE)
                    feature.projected = std::move(copy);
            }
            // Taken from the geometry that is drawn, after projecting, since the box serves as a
            // quick filter in tips and identify and as the extent, all in map coordinates.
            feature.box = EnvelopeOf(feature.Drawn());
        }
        if (transform)
            OCTDestroyCoordinateTransformation(transform);
    }

    // Gives the extent in map coordinates. A child name narrows it to that child's features;
    // rasters have no such division and ignore it.
    Envelope ExtentOf(Layer& layer, const std::string& child)
    {
        Envelope box;
        if (!layer.valid)
            return box;
        Project(layer);
        if (layer.kind == LayerKind::Raster) {
            GDALDatasetH dataset = layer.ShownRaster();
            double gt[6];
            if (!dataset || GDALGetGeoTransform(dataset, gt) != CE_None)
                return box;
            const double w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
            // Visits all four corners because the rotation terms gt[2] and gt[4] can put the
            // extremes at any of them. Without rotation, origin (100, 200), pixel size (2, -2) and
            // 50 by 40 pixels give x from 100 to 200 and y from 120 to 200.
            for (double px : {0.0, w})
                for (double py : {0.0, h}) {
                    const double x = gt[0] + px * gt[1] + py * gt[2];
                    const double y = gt[3] + px * gt[4] + py * gt[5];
                    box.Grow({x, y, x, y});
                }
            return box;
        }
        for (const Feature& feature : layer.features)
            if (child.empty() || feature.child == child)
                if (!feature.box.IsEmpty())
                    box.Grow(feature.box);
        return box;
    }

    // Draws one layer, directly when it is opaque, otherwise through a bitmap that is mixed with
    // the background. The view is taken by value because its origin is changed for that bitmap.
    void DrawOne(LONG_PTR handle, Layer& layer, View view)
    {
        HDC hdc = reinterpret_cast<HDC>(handle);
        if (!hdc || !layer.valid || !layer.visible || !view.IsUsable())
            return;
        CDC* dc = CDC::FromHandle(hdc);
        if (!dc)
            return;
        // Must precede the drawing, which uses the projected features or the warped raster made
        // here.
        Project(layer);
        // Only image targets can give back what lies below; documents get the layer opaque.
        const gdi_detail::DeviceContext* context = gdi_detail::LookupDC(hdc);
        const bool readable = context && context->target == gdi_detail::DeviceContext::Target::Image;
        if (layer.transparency <= 0 || !readable) {
            DrawContent(*dc, layer, view);
            return;
        }
        // See-through: draw onto a copy of what lies below and mix the two.
        const int x = std::min(view.left, view.right), y = std::min(view.top, view.bottom);
        // The sides of the view may come in either order, so the corner is the smaller value and
        // the size the absolute difference.
        const int w = std::abs(view.right - view.left), h = std::abs(view.bottom - view.top);
        CBitmap picture;
        picture.CreateBitmap(w, h, 1, 32, nullptr);
        CDC memory;
        memory.CreateCompatibleDC(dc);
        CBitmap* old = memory.SelectObject(&picture);
        // The bitmap starts as a copy of the background, so pixels the layer does not touch are
        // equal in both pictures and come out of the mixing unchanged.
        memory.BitBlt(0, 0, w, h, dc, x, y, SRCCOPY);
        std::uint32_t* pixels = BitmapPixels(picture);
        // A real copy is needed, since the layer is about to be drawn over these very pixels.
        std::vector<std::uint32_t> below(pixels, pixels + static_cast<size_t>(w) * h);
        // The bitmap begins at its own (0, 0) but stands for the target area starting at (x, y);
        // the origin tells the drawing about that offset.
        view.originX = x, view.originY = y;
        DrawContent(memory, layer, view);
        // Asked again: the pixels are those of everything drawn once they are handed out.
        pixels = BitmapPixels(picture);
        const unsigned t = static_cast<unsigned>(std::clamp<LONGLONG>(layer.transparency, 0, 100));
        for (size_t i = 0; i < below.size(); ++i) {
            const std::uint32_t a = pixels[i], b = below[i];
            std::uint32_t mixed = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const unsigned ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
                // Transparency is the share of the background, and 50 rounds to the nearest value.
                // With t = 30, a layer value of 200 over 100 gives (200 * 70 + 100 * 30 + 50) /
                // 100 = 170. At 100 the background comes back exactly.
                mixed |= ((ca * (100 - t) + cb * t + 50) / 100) << shift;
            }
            pixels[i] = mixed;
        }
        dc->BitBlt(x, y, w, h, &memory, 0, 0, SRCCOPY);
        // Takes the picture out of the memory context before both are destroyed; GDI does not
        // delete a bitmap that is still selected.
        memory.SelectObject(old);
    }

    void DrawContent(CDC& dc, Layer& layer, const View& view)
    {
        if (layer.kind == LayerKind::Raster)
            DrawRaster(dc, layer, layer.ShownRaster(), view);
        else
            DrawFeatures(dc, layer, view);
    }

    // Finds the visible feature nearest to the point within the tolerance, in map units, and
    // returns the value of its name field, or its number if the layer has no such field. Empty
    // text means no tip.
    std::string TipOf(Layer& layer, double x, double y, double tolerance)
    {
        if (!layer.valid || !layer.IsFeatureLayer())
            return std::string();
        Project(layer);
        const int nameField = layer.NameField();
        GeometryPtr point(OGR_G_CreateGeometry(wkbPoint));
        OGR_G_SetPoint_2D(point.get(), 0, x, y);
        // The point widened by the tolerance on each side. Comparing boxes first spares the costly
        // exact distance for features that are far away.
        const Envelope near{x - tolerance, y - tolerance, x + tolerance, y + tolerance};
        const Feature* best = nullptr;
        double bestDistance = HUGE_VAL;
        for (const Feature& feature : layer.features) {
            if (!layer.FeatureVisible(feature) || !feature.box.Meets(near))
                continue;
            OGRGeometryH geometry = feature.Drawn();
            const double distance = OGR_G_Distance(geometry, point.get());
            // OGR reports a failed distance as a negative number, which would otherwise win as the
            // smallest. A feature exactly at the tolerance counts, and of two equally near ones
            // the first read is kept.
            if (distance >= 0 && distance <= tolerance && distance < bestDistance)
                best = &feature, bestDistance = distance;
        }
        if (!best)
            return std::string();
        return nameField >= 0 ? best->values[static_cast<size_t>(nameField)] : std::to_string(best->fid);
    }

    // Adds one entry to the snapshot with what the layer has inside the area, or no entry if
    // nothing is found there.
    void Identify(Layer& layer, const Envelope& area)
    {
        Project(layer);
        IdentifiedLayer found{layer.name, {}};
        if (layer.kind == LayerKind::Raster) {
            IdentifyRaster(layer, area, found);
        } else {
            const int nameField = layer.NameField();
            GeometryPtr box(OGR_G_CreateGeometry(wkbPolygon));
            {
                OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
                OGR_G_AddPoint_2D(ring, area.minX, area.minY);
                OGR_G_AddPoint_2D(ring, area.maxX, area.minY);
                OGR_G_AddPoint_2D(ring, area.maxX, area.maxY);
                OGR_G_AddPoint_2D(ring, area.minX, area.maxY);
                // A linear ring has to be closed, so the first corner is repeated as the last.
                OGR_G_AddPoint_2D(ring, area.minX, area.minY);
                // The polygon takes ownership of the ring, which must therefore not be destroyed
                // here.
                OGR_G_AddGeometryDirectly(box.get(), ring);
            }
            std::map<std::string, int> seen;
            for (const Feature& feature : layer.features) {
                if (!layer.FeatureVisible(feature) || !feature.box.Meets(area))
                    continue;
                OGRGeometryH geometry = feature.Drawn();
                // The box test lets through features whose envelope overlaps while their shape
                // passes by, such as a diagonal line, so the exact geometry decides.
                if (!OGR_G_Intersects(geometry, box.get()))
                    continue;
                IdentifiedFeature item;
                item.name = nameField >= 0 ? feature.values[static_cast<size_t>(nameField)] : std::string();
                // A feature with an empty name, or in a layer without a name field, goes by its
                // number, so that a client can still ask for its fields.
                if (item.name.empty())
                    item.name = std::to_string(feature.fid);
                // Feature names are how a client asks for fields: keep them apart.
                if (const int n = ++seen[item.name]; n > 1)
                    item.name += " (" + std::to_string(n) + ")";
                // The values of a feature stand in the order of the layer's fields, so one index
                // serves both.
                for (size_t i = 0; i < layer.fields.size(); ++i)
                    item.fields.emplace_back(layer.fields[i], feature.values[i]);
                found.features.push_back(std::move(item));
            }
        }
        if (!found.features.empty())
            m_identify.push_back(std::move(found));
    }

    // Reads the single pixel under the centre of the area and lists its bands as fields. Relies on
    // Project having run, so that ShownRaster and the area use the same coordinates.
    void IdentifyRaster(Layer& layer, const Envelope& area, IdentifiedLayer& found)
    {
        GDALDatasetH dataset = layer.ShownRaster();
        double gt[6];
        if (!dataset || GDALGetGeoTransform(dataset, gt) != CE_None || gt[1] == 0 || gt[5] == 0)
            return;
        const double x = (area.minX + area.maxX) / 2, y = (area.minY + area.maxY) / 2;
        // Rounds down, not towards zero: with origin 100 and pixel width 2, x = 105 falls in
        // column 2, while x = 99 gives -0.5 and so column -1, which is rejected. A plain cast
        // would make that column 0. In a north-up raster gt[5] is negative, so rows count
        // downwards.
        const int column = static_cast<int>(std::floor((x - gt[0]) / gt[1]));
        const int row = static_cast<int>(std::floor((y - gt[3]) / gt[5]));
        if (column < 0 || row < 0 || column >= GDALGetRasterXSize(dataset) || row >= GDALGetRasterYSize(dataset))
            return;
        IdentifiedFeature item;
        item.name = "Pixel " + std::to_string(column) + ", " + std::to_string(row);
        // GDAL numbers bands from 1. A band that cannot be read is left out while the others keep
        // their own numbers.
        for (int b = 1; b <= GDALGetRasterCount(dataset); ++b) {
            double value = 0;
            if (GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Read, column, row, 1, 1, &value, 1, 1, GDT_Float64, 0,
                             0) != CE_None)
                continue;
            char text[64];
            // Fifteen significant digits show whole numbers without a fraction and decimals
            // without binary noise, so 0.1 stays "0.1".
            std::snprintf(text, sizeof text, "%.15g", value);
            item.fields.emplace_back("Band " + std::to_string(b), text);
        }
        found.features.push_back(std::move(item));
    }

    // Compares names exactly. If two layers share a name, the one drawn first answers.
    const IdentifiedLayer* FindIdentified(const std::string& name) const
    {
        for (const auto& layer : m_identify)
            if (layer.name == name)
                return &layer;
        return nullptr;
    }

    std::vector<std::unique_ptr<Layer>> m_layers; // in drawing order
    std::vector<IdentifiedLayer> m_identify;
    SrsPtr m_mapSrs;
    // The map's reference as text, empty when there is none. Project compares it with the text
    // each layer was last projected for.
    std::string m_mapSrsText;
    std::string m_creationError;
    std::string m_lastError;
    LONG m_lastCode = 0;
    bool m_errorPending = false;
};

} // namespace

// Succeeds even when drivers are missing; the client finds that out through GetCreationErrorText.
// No AddRef is made here: the caller receives the count the object is constructed with.
HRESULT CreateArcObjectsViewComponent(IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = static_cast<IArcObjectsView*>(new CArcObjectsViewComponent());
    return S_OK;
}

// Shows the next id without taking it. Components share the counter, so another one adding a layer
// in between may receive that id.
LONGLONG PeekNextArcObjectsLayerID()
{
    return s_nextLayerId.load();
}

// Ties the class id and the program id to the creating function; clients can create the component
// through the registry after this has run.
void RegisterArcObjectsViewComponent()
{
    RegisterComClass(CLSID_ArcObjectsView, "ArcObjectsView.View", CreateArcObjectsViewComponent);
}
