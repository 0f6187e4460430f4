// A view component that records every call it receives and gives scripted answers, installed
// under the component's class id for the life of a ScopedRecordingView.
#pragma once

#include "formats/ArcObjectsView.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"
#include "platform/components/ArcObjectsComponent.h"
#include "platform/components/ArcObjectsInterfaces.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// The answers a recording component gives; shared by every component the factory makes.
struct RecordingScript
{
    std::vector<std::string> log;           // one line per call: "Name arg arg ..."
    VARIANT_BOOL flag = VARIANT_TRUE;       // every flag answered but RemoveLayer's
    VARIANT_BOOL removed = VARIANT_TRUE;    // RemoveLayer's answer
    // Kept as the raw VARIANT_BOOL, so a test can tell -1 from 1 for true.
    // SetLayerRasterTransparency, SetLayerMapTips and SetChildVisible add to it.
    std::vector<VARIANT_BOOL> flagsIn;      // flags received, in order
    std::vector<std::string> array;         // every array answered (unless null)
    // Works on answers taken from array and on GetIdentifyLayerNames. Feature names, and field
    // pairs found in the map, are answered as real arrays regardless.
    bool nullArray = false;
    // A layer that is not in the map gets an empty array, not a null one.
    std::map<std::string, std::vector<std::string>> features;               // layer -> names
    // A key that is not in the map falls back to the general array answer.
    std::map<std::string, std::vector<std::string>> fields;                 // "layer/feature" -> pairs
    std::vector<std::string> identifyLayers;
    std::string text = "text";              // every string answered
    std::string creationError;              // answered by the next component made, then cleared
    bool errorPending = false;
    std::string lastError = "scripted failure";
    LONGLONG nextId = 7;
    // Needs more than 32 bits: it is 4294967301, and a client that cut it to 32 bits would show 5.
    LONGLONG value = 0x100000005LL;         // every 64-bit value answered
    double extents[4] = {10, 20, 30, 5};
    // The methods that answer it still log the call and fill their outputs first. GetLayerCount
    // and the calls that give out spatial-reference objects return results of their own instead.
    HRESULT failure = S_OK;                 // when failed, every call of the view answers it
    // Only ever grows, so a test can tell one long-lived component from several made in turn.
    int made = 0;                           // components made
    // Falls at a component's last Release; a value above zero means that somebody still holds one.
    int alive = 0;                          // components not yet freed
};

// Both interfaces share one object and one reference count. The script is read at each call, so a
// test can change the answers in between. It is held by reference and must outlive the component.
// Only the reference count is atomic; the script has no lock.
class CRecordingArcObjectsView final : public IArcObjectsView, public IArcObjectsError
{
public:
    explicit CRecordingArcObjectsView(RecordingScript& script) : m_s(script)
    {
        ++m_s.made;
        ++m_s.alive;
        // The component keeps its own copy and empties the script's, so one scripted error hits
        // one component and the next is made without it.
        m_creationError = m_s.creationError;
        m_s.creationError.clear();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Both bases lead to IUnknown, so a cast must choose one. COM needs the same IUnknown
        // pointer on every query, and going through IArcObjectsView each time gives that.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IArcObjectsView)
            *object = static_cast<IArcObjectsView*>(this);
        else if (riid == IID_IArcObjectsError)
            *object = static_cast<IArcObjectsError*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        // Reached only when an interface was found; the failing branch hands out null and takes no
        // reference.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is copied to a local, because m_refs is gone once the object is deleted.
        const ULONG left = --m_refs;
        if (left == 0) {
            // Counted before the delete, as m_s is a member and cannot be used after it.
            --m_s.alive;
            delete this;
        }
        return left;
    }
    // The four IDispatch methods do nothing, so a client has to call through the interface itself
    // and not by name.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    // The error calls are not logged and ignore the scripted failure. A client can therefore fetch
    // the text while every view call fails, and the log holds view calls only. The string is new
    // on each call and belongs to the caller.
    HRESULT GetLastErrorText(BSTR* text) override { return *text = TextToBSTR(m_s.lastError), S_OK; }
    HRESULT GetLastErrorCode(LONG* code) override { return *code = 1, S_OK; }
    // Leaves errorPending and lastError alone: the scripted error lasts until the test changes it.
    HRESULT ClearError() override { return S_OK; }
    HRESULT GetCreationErrorText(BSTR* text) override { return *text = TextToBSTR(m_creationError), S_OK; }
    // The -1 is VARIANT_TRUE, which has all bits set.
    HRESULT IsErrorPending(VARIANT_BOOL* pending) override { return *pending = m_s.errorPending ? -1 : 0, S_OK; }

    // The comma drops the result of Log, so this call answers 0 and S_OK even when a failure is
    // scripted.
    HRESULT GetLayerCount(LONGLONG* count) override { return Log("GetLayerCount"), *count = 0, S_OK; }
    HRESULT Shutdown() override { return Log("Shutdown"); }
    HRESULT AddFileLayer(LONG kind, BSTR path, LONGLONG* id) override
    {
        Log("AddFileLayer " + std::to_string(kind) + " " + T(path));
        // The assignment inside the argument fills the output, and Answer then supplies the
        // result. nextId does not advance, so two adds get the same id unless the test changes it.
        return Answer(*id = m_s.nextId);
    }
    HRESULT ReloadFileLayer(LONG kind, BSTR path, LONGLONG id, LONGLONG* newId) override
    {
        // The old id comes last in the line, after the kind and the path; the new id is not
        // logged.
        Log("ReloadFileLayer " + std::to_string(kind) + " " + T(path) + " " + std::to_string(id));
        return Answer(*newId = m_s.nextId);
    }
    HRESULT RemoveLayer(LONGLONG id, VARIANT_BOOL* done) override
    {
        Log("RemoveLayer " + std::to_string(id));
        *done = m_s.removed;
        return m_s.failure;
    }
    HRESULT GetLayerIDs(SAFEARRAY** ids) override { return Array("GetLayerIDs", ids); }
    HRESULT RemoveAllLayers() override { return Log("RemoveAllLayers"); }
    HRESULT AddSDELayer(BSTR server, BSTR instance, BSTR user, BSTR password, BSTR database, BSTR version,
                        BSTR layerName, LONGLONG* id) override
    {
        // The strings follow parameter order with one blank between them, so an empty one shows as
        // two blanks in a row.
        Log("AddSDELayer " + T(server) + " " + T(instance) + " " + T(user) + " " + T(password) + " " + T(database) +
            " " + T(version) + " " + T(layerName));
        return Answer(*id = m_s.nextId);
    }
    HRESULT ExportLYR(LONGLONG id, BSTR path, VARIANT_BOOL* done) override { return Flag("ExportLYR", id, done, T(path)); }
    // The name must be spelled as the interface declares it, or override would not compile; the
    // log line uses the same spelling.
    HRESULT IsTransparencyAvaliable(LONGLONG id, VARIANT_BOOL* a) override { return Flag("IsTransparencyAvaliable", id, a); }
    HRESULT SetLayerTransparency(LONGLONG id, LONGLONG v, VARIANT_BOOL* done) override
    {
        return Flag("SetLayerTransparency", id, done, std::to_string(v));
    }
    HRESULT GetLayerTransparency(LONGLONG id, LONGLONG* v) override
    {
        Log("GetLayerTransparency " + std::to_string(id));
        return Answer(*v = m_s.value);
    }
    HRESULT GetLayerBrightnessContrast(LONGLONG id, LONGLONG* b, LONGLONG* c, VARIANT_BOOL* done) override
    {
        *b = m_s.value, *c = -m_s.value;
        // Contrast is the negative of brightness, so a client that swaps the two outputs gets the
        // wrong signs.
        return Flag("GetLayerBrightnessContrast", id, done);
    }
    HRESULT SetLayerBrightnessContrast(LONGLONG id, LONGLONG b, LONGLONG c, VARIANT_BOOL* done) override
    {
        return Flag("SetLayerBrightnessContrast", id, done, std::to_string(b) + " " + std::to_string(c));
    }
    HRESULT SetLayerRasterTransparency(LONGLONG id, VARIANT_BOOL on, LONGLONG r, LONGLONG g, LONGLONG b,
                                       VARIANT_BOOL* done) override
    {
        m_s.flagsIn.push_back(on);
        // The flag is logged as a number, so true appears as -1.
        return Flag("SetLayerRasterTransparency", id, done,
                    std::to_string(on) + " " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
    }
    HRESULT AreMapTipsAvaliable(LONGLONG id, VARIANT_BOOL* a) override { return Flag("AreMapTipsAvaliable", id, a); }
    // Here Log comes last in the comma expression, so unlike GetLayerCount this call does answer
    // the scripted failure.
    HRESULT GetMapTipLayerCount(LONGLONG* count) override { return *count = 0, Log("GetMapTipLayerCount"); }
    HRESULT SetLayerMapTips(LONGLONG id, VARIANT_BOOL on, VARIANT_BOOL* done) override
    {
        m_s.flagsIn.push_back(on);
        return Flag("SetLayerMapTips", id, done, std::to_string(on));
    }
    HRESULT GetLayerMapTips(LONGLONG id, VARIANT_BOOL* on) override { return Flag("GetLayerMapTips", id, on); }
    HRESULT GetLayerMapTipText(LONGLONG id, double, double, double, BSTR* text) override
    {
        // The three coordinates are not logged; only the id tells two such calls apart.
        return String("GetLayerMapTipText " + std::to_string(id), text);
    }
    HRESULT GetMapTipText(double, double, double, BSTR* text) override { return String("GetMapTipText", text); }
    HRESULT EditLayerFeatureRendering(LONGLONG id, BSTR child, LONGLONG window, LONGLONG number,
                                      VARIANT_BOOL* done) override
    {
        return Flag("EditLayerFeatureRendering", id, done, T(child) + " " + std::to_string(window) + " " +
                                                               std::to_string(number));
    }
    HRESULT GetLayerFields(LONGLONG id, SAFEARRAY** pairs) override
    {
        return Array("GetLayerFields " + std::to_string(id), pairs);
    }
    HRESULT GetLayerPrimaryDisplayField(LONGLONG id, BSTR* field) override
    {
        return String("GetLayerPrimaryDisplayField " + std::to_string(id), field);
    }
    HRESULT SetLayerPrimaryDisplayField(LONGLONG id, BSTR field, VARIANT_BOOL* done) override
    {
        return Flag("SetLayerPrimaryDisplayField", id, done, T(field));
    }
    HRESULT GetLayerExtents(LONGLONG id, double* a, double* b, double* c, double* d, BSTR child,
                            VARIANT_BOOL* done) override
    {
        *a = m_s.extents[0], *b = m_s.extents[1], *c = m_s.extents[2], *d = m_s.extents[3];
        // The extents are already stored at this point, so a client receives them even when the
        // flag says false.
        return Flag("GetLayerExtents", id, done, T(child));
    }
    HRESULT GetLayerName(LONGLONG id, BSTR* name) override { return String("GetLayerName " + std::to_string(id), name); }
    HRESULT GetLayerChildren(LONGLONG id, BSTR parent, SAFEARRAY** children) override
    {
        return Array("GetLayerChildren " + std::to_string(id) + " " + T(parent), children);
    }
    HRESULT GetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL* v) override { return Flag("GetChildVisible", id, v, T(child)); }
    HRESULT SetChildVisible(LONGLONG id, BSTR child, VARIANT_BOOL visible, VARIANT_BOOL* done) override
    {
        m_s.flagsIn.push_back(visible);
        return Flag("SetChildVisible", id, done, T(child) + " " + std::to_string(visible));
    }
    HRESULT GetChildValid(LONGLONG id, BSTR child, VARIANT_BOOL* v) override { return Flag("GetChildValid", id, v, T(child)); }
    HRESULT IsLayerFeatureLayer(LONGLONG id, BSTR child, VARIANT_BOOL* f) override
    {
        return Flag("IsLayerFeatureLayer", id, f, T(child));
    }
    HRESULT IsLayerValid(LONGLONG id, BSTR child, VARIANT_BOOL* v) override { return Flag("IsLayerValid", id, v, T(child)); }
    HRESULT GenerateIdentifyResults(double x1, double y1, double x2, double y2, VARIANT_BOOL* done) override
    {
        // No layer is involved, so the id is logged as 0: a box from 1, 2 to 3, 4 gives
        // "GenerateIdentifyResults 0 1 2 3 4".
        return Flag("GenerateIdentifyResults", 0, done, Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2));
    }
    HRESULT GetIdentifyLayerNames(SAFEARRAY** names) override
    {
        Log("GetIdentifyLayerNames");
        return Answer(*names = m_s.nullArray ? nullptr : MakeArray(m_s.identifyLayers));
    }
    HRESULT GetIdentifyFeatureNames(BSTR layer, SAFEARRAY** names) override
    {
        Log("GetIdentifyFeatureNames " + T(layer));
        auto found = m_s.features.find(T(layer));
        return Answer(*names = MakeArray(found == m_s.features.end() ? std::vector<std::string>{} : found->second));
    }
    HRESULT GetIdentifyFieldNameValues(BSTR layer, BSTR feature, SAFEARRAY** pairs) override
    {
        Log("GetIdentifyFieldNameValues " + T(layer) + " " + T(feature));
        auto found = m_s.fields.find(T(layer) + "/" + T(feature));
        if (found == m_s.fields.end())
            return Array("", pairs);
        return Answer(*pairs = MakeArray(found->second));
    }
    HRESULT GetLayerLinearUnitName(LONGLONG id, BSTR child, VARIANT_BOOL* flag, BSTR* name) override
    {
        *flag = m_s.flag;
        // The flag has been set without a log entry; String writes the one line for this call.
        return String("GetLayerLinearUnitName " + std::to_string(id) + " " + T(child), name);
    }
    HRESULT Refresh() override { return Log("Refresh"); }
    HRESULT Draw(LONG_PTR, LONG l, LONG r, LONG t, LONG b, double ml, double mr, double mb, double mt, LONG ppi) override
    {
        // The leading LONG_PTR is left out of the line, because its value may change from run to
        // run. The numbers follow parameter order, in which t comes before b but mb before mt.
        return Log("Draw " + std::to_string(l) + " " + std::to_string(r) + " " + std::to_string(t) + " " +
                   std::to_string(b) + " " + Num(ml) + " " + Num(mr) + " " + Num(mb) + " " + Num(mt) + " " +
                   std::to_string(ppi));
    }
    HRESULT DrawLayer(LONG_PTR, LONG l, LONG r, LONG t, LONG b, double ml, double mr, double mb, double mt, LONG ppi,
                      LONGLONG id) override
    {
        // The same line as for Draw, with the layer's id added at the end.
        return Log("DrawLayer " + std::to_string(l) + " " + std::to_string(r) + " " + std::to_string(t) + " " +
                   std::to_string(b) + " " + Num(ml) + " " + Num(mr) + " " + Num(mb) + " " + Num(mt) + " " +
                   std::to_string(ppi) + " " + std::to_string(id));
    }
    HRESULT GetMapSpatialReferenceString(BSTR* text) override { return String("GetMapSpatialReferenceString", text); }
    // Answers null and E_NOTIMPL whatever the script says, and leaves no log entry.
    HRESULT GetMapSpatialReference(IUnknown** reference) override { return *reference = nullptr, E_NOTIMPL; }
    HRESULT SetMapSpatialReferenceString(BSTR text, VARIANT_BOOL* done) override
    {
        return Flag("SetMapSpatialReferenceString", 0, done, T(text));
    }
    HRESULT GetLayerSpatialReferenceString(LONGLONG id, BSTR* text) override
    {
        return String("GetLayerSpatialReferenceString " + std::to_string(id), text);
    }
    HRESULT SetLayerSpatialReferenceString(LONGLONG id, BSTR text, VARIANT_BOOL* done) override
    {
        return Flag("SetLayerSpatialReferenceString", id, done, T(text));
    }
    HRESULT GetLayerSpatialReference(LONGLONG, IUnknown** reference) override { return *reference = nullptr, E_NOTIMPL; }
    HRESULT GetWGS84SpatialReference(IUnknown** reference) override
    {
        // The result of Log is ignored, so a scripted failure does not stop this call.
        Log("GetWGS84SpatialReference");
        IUnknown* made = nullptr;
        // The real component's spatial-reference objects serve here too.
        if (SUCCEEDED(CreateArcObjectsViewComponent(&made))) {
            _com_ptr_t<IArcObjectsView> real;
            // The smart pointer takes a reference of its own, so the one from creation can be
            // released at once. The helper component lasts until the end of this block, and the
            // object handed out lives on by its own reference.
            real.QueryFrom(made);
            made->Release();
            return real->GetWGS84SpatialReference(reference);
        }
        return E_FAIL;
    }

private:
    static std::string T(BSTR text) { return std::string(static_cast<const char*>(BSTRToText(text))); }
    static std::string Num(double v)
    {
        // %g keeps six significant digits: 500000.25 is logged as 500000 and 1234567 as
        // 1.23457e+06. Tests need numbers that survive this.
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    static SAFEARRAY* MakeArray(const std::vector<std::string>& items)
    {
        // The array counts from 0 and belongs to whoever receives it. No items give an empty
        // array, which is not the same as a null one.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
        for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
            BSTR item = TextToBSTR(items[static_cast<size_t>(i)]);
            SafeArrayPutElement(array, &i, item);
            // SafeArrayPutElement stores its own copy of the string, so this one has to be freed
            // here or it would leak.
            SysFreeString(item);
        }
        return array;
    }
    // Returns the scripted failure, so a method without outputs can end with this call.
    HRESULT Log(const std::string& line)
    {
        m_s.log.push_back(line);
        return m_s.failure;
    }
    // The argument is ignored; it is there so that a caller can store its output and return the
    // result in one statement.
    template <class T>
    HRESULT Answer(const T&)
    {
        return m_s.failure;
    }
    HRESULT Flag(const std::string& name, LONGLONG id, VARIANT_BOOL* out, const std::string& more = "")
    {
        // The extra text gets its blank only when it is not empty, so a call with an empty child
        // logs just the name and the id, with nothing trailing.
        Log(name + " " + std::to_string(id) + (more.empty() ? "" : " " + more));
        *out = m_s.flag;
        return m_s.failure;
    }
    // Makes a new string for each call, which the caller has to free.
    HRESULT String(const std::string& line, BSTR* out)
    {
        Log(line);
        *out = TextToBSTR(m_s.text);
        return m_s.failure;
    }
    HRESULT Array(const std::string& line, SAFEARRAY** out)
    {
        // An empty line means that the caller has already logged the call.
        if (!line.empty())
            Log(line);
        *out = m_s.nullArray ? nullptr : MakeArray(m_s.array);
        return m_s.failure;
    }

    // Starts at 1 for the reference that the factory hands to its client, so nothing calls AddRef
    // at creation.
    std::atomic<ULONG> m_refs{1};
    RecordingScript& m_s;
    std::string m_creationError;
};

/// Installs recording components under the class id; puts the real component back and lets
/// the process's client release its component on exit.
class ScopedRecordingView
{
public:
    ScopedRecordingView()
    {
        // The client lets go of the component it may already hold, so that its next use has to
        // create one and gets the recording kind.
        CArcObjectsView::Instance().Shutdown();
        // The factory holds this object's address, so its components all share one script. It
        // reads m_createFailure at each creation, and a test can switch failure on and off between
        // attempts.
        RegisterComClass(CLSID_ArcObjectsView, "ArcObjectsView.View", [this](IUnknown** object) -> HRESULT {
            if (m_createFailure != S_OK)
                return m_createFailure;
            *object = static_cast<IArcObjectsView*>(new CRecordingArcObjectsView(script));
            return S_OK;
        });
    }
    ~ScopedRecordingView()
    {
        // Runs while the script is still alive, because a component released here writes to it.
        // The real class is registered next, so no later creation reaches the factory of a
        // destroyed object.
        CArcObjectsView::Instance().Shutdown();
        RegisterArcObjectsViewComponent();
    }
    // Not copyable, since the registered factory points at this very object.
    ScopedRecordingView(const ScopedRecordingView&) = delete;
    ScopedRecordingView& operator=(const ScopedRecordingView&) = delete;

    /// Creation itself fails with hr (S_OK: it succeeds).
    void FailCreation(HRESULT hr) { m_createFailure = hr; }

    RecordingScript script;

private:
    // Affects only later creations; a component the client already holds keeps working.
    HRESULT m_createFailure = S_OK;
};
