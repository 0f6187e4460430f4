/*
 * Exercises late-bound automation calls from both ends: a sample server object that answers Invoke
 * from a dispatch map, and a driver that packs typed C++ arguments into such calls. The server
 * tests call through the driver or with RawInvoke, then look straight at the record's members to
 * see what arrived. Where the client side is under test, a recording object takes the server's
 * place, logs the calls and plays back scripted answers. Reference counts run through all of this:
 * an object starts with its creator's reference, and the interfaces handed out add to the same
 * count, so the tests release them in a set order.
 */
#include "platform/com/ClassRegistry.h"
#include "platform/com/CmdTarget.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/RecordingDispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr IID IID_ISampleRecord = MakeGuid("{0B6E1D2A-5C3F-4E7A-9B1D-2F4C6A8E0B13}");
constexpr IID IID_DISampleRecord = MakeGuid("{0B6E1D2A-5C3F-4E7A-9B1D-2F4C6A8E0B14}");

/// A dual interface: members after those of IDispatch, results through out-parameters.
struct DISampleRecord : IDispatch
{
    // The order of these two members fixes their slots behind those of IDispatch. A client that
    // got the pointer from QueryInterface calls by slot, so swapping them would break it.
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT GetGroup(short position, IDispatch** group) = 0;
};

/// An automation object in the way the library writes them.
class CSampleRecord : public CCmdTarget
{
public:
    explicit CSampleRecord(bool* destroyed = nullptr) : m_destroyed(destroyed)
    {
        // Without this call the object has no IDispatch to give, as the plain CCmdTarget in a
        // later test shows.
        EnableAutomation();
        AddInterface(IID_ISampleRecord);
        // The address of m_xDual can be passed here because members are constructed before the
        // constructor body runs.
        AddInterface(IID_DISampleRecord, &m_xDual);
    }
    ~CSampleRecord() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    // The map is built on the first call and shared by all records. Dispids follow the position of
    // the entries: Name is 1, Description 2, Enabled 3, Count 4, IsVisible 5, GetExtents 6,
    // GetGroup 7 and Reset 8. The tests use these numbers directly, so a new entry belongs at the
    // end. An entry without a setter, such as Name, is read-only.
    const CDispatchMap* GetDispatchMap() const override
    {
        static const CDispatchMap map = CDispatchMapBuilder<CSampleRecord>()
                                            .Property("Name", VT_BSTR, &CSampleRecord::GetName_)
                                            .Property("Description", VT_BSTR, &CSampleRecord::GetDescription_,
                                                &CSampleRecord::SetDescription_)
                                            .Property("Enabled", VT_BOOL, &CSampleRecord::GetEnabled_,
                                                &CSampleRecord::SetEnabled_)
                                            .MemberProperty("Count", VT_I4, &CSampleRecord::m_count,
                                                &CSampleRecord::OnCountChanged)
                                            .Method("IsVisible", VT_BOOL, &CSampleRecord::IsVisible_)
                                            .Method("GetExtents", VT_BOOL, &CSampleRecord::GetExtents_)
                                            .Method("GetGroup", VT_DISPATCH, &CSampleRecord::GetGroup_)
                                            .Method("Reset", VT_EMPTY, &CSampleRecord::Reset_)
                                            .DefaultValue("Name")
                                            .Build();
        return &map;
    }

    // The string passes to the caller, who has to free it, as the dual interface test does with
    // SysFreeString.
    BSTR GetName_() { return TextToBSTR("Faults"); }
    BSTR GetDescription_() { return TextToBSTR(m_description.view()); }
    void SetDescription_(const char* text) { m_description = text; }
    BOOL GetEnabled_() { return m_enabled; }
    void SetEnabled_(BOOL enabled) { m_enabled = enabled; }
    // Count has no setter of its own: the map writes m_count directly, and this counter shows that
    // the notification ran.
    void OnCountChanged() { ++m_countChanges; }
    // The scale limit is exclusive: target 1 at 25000 is visible, at 50000 it is not.
    BOOL IsVisible_(short target, double scale) { return target == 1 && scale < 50000.0; }
    BOOL GetExtents_(double* minX, double* maxX)
    {
        *minX = -10.5;
        *maxX = 20.25;
        return TRUE;
    }
    // The first request for position 0 creates the group, and m_group keeps the creator's
    // reference. GetIDispatch(TRUE) adds one for the caller, so the count is 2 after the first
    // call and the caller has to release its own.
    LPDISPATCH GetGroup_(const VARIANT& key)
    {
        // A short selects by position; only position 0 exists; anything else is refused.
        if (key.vt == VT_I2 && key.iVal == 0)
        {
            m_group = m_group ? m_group : new CSampleRecord();
            return m_group->GetIDispatch(TRUE);
        }
        // The two refusals differ: a short other than 0, such as 5, throws, while a key of another
        // type, such as text, gives a null interface without an error.
        if (key.vt == VT_I2)
            AfxThrowInvalidArgException();
        return nullptr;
    }
    void Reset_() { m_description = "reset"; }

    // Serves typed callers from the same member functions that the dispatch map uses, so both
    // routes give the same answers. The calls run inside DualCall, which keeps a C++ exception
    // from crossing the COM boundary and leaves an error record instead.
    class XDual : public CDualInterfacePart<DISampleRecord>
    {
    public:
        using CDualInterfacePart::CDualInterfacePart;
        HRESULT get_Name(BSTR* name) override
        {
            return DualCall(IID_DISampleRecord, [&] { *name = Outer()->GetName_(); });
        }
        HRESULT GetGroup(short position, IDispatch** group) override
        {
            *group = nullptr;
            // The result is cleared before the call because a throw inside the lambda skips the
            // assignment; otherwise the caller would be left with its old pointer.
            return DualCall(IID_DISampleRecord, [&] {
                // GetGroup_ decides by the variant's type, so the position has to be wrapped as a
                // short; any other type would be answered with null.
                COleVariant key(position);
                *group = Outer()->GetGroup_(key);
            });
        }
        // The cast holds because the part is built only as a member of CSampleRecord, with that
        // record as its outer object.
        CSampleRecord* Outer() { return static_cast<CSampleRecord*>(m_outer); }
    };

    CString m_description;
    BOOL m_enabled = FALSE;
    LONG m_count = 0;
    int m_countChanges = 0;
    // Carries the creator's reference to the group. The record's destructor doesn't give it back;
    // SampleFixture does.
    CSampleRecord* m_group = nullptr;
    // The part lives inside the record and counts on it: taking the dual interface raises the
    // record's own m_dwRef.
    XDual m_xDual{this};
    // Belongs to the test and may be null; it must outlive the record, whose destructor writes to
    // it.
    bool* m_destroyed;
};

/// Holds a sample record and its group; releases what they hold.
struct SampleFixture
{
    // Members are initialised in the order of declaration, so record exists before this call uses
    // it. Moving driver above record would read an unset pointer. Afterwards the count is 2: the
    // creator's reference and the driver's.
    SampleFixture() : driver(record->GetIDispatch(TRUE)) {}
    ~SampleFixture()
    {
        // The driver lets go first. Its own destructor would run only after this body, when the
        // last ExternalRelease has already deleted the record.
        driver.ReleaseDispatch();
        // A group exists only if the test asked for position 0.
        if (record->m_group)
            record->m_group->ExternalRelease();
        record->ExternalRelease();
    }
    CSampleRecord* record = new CSampleRecord();
    COleDispatchDriver driver;
};

// Looks up one name and returns the id that the object wrote; the HRESULT is optional. An unknown
// name gives DISPID_UNKNOWN.
DISPID IdOf(IDispatch* dispatch, const char* name, HRESULT* hr = nullptr)
{
    // GetIDsOfNames takes pointers to non-const characters, so the name needs a writable UTF-16
    // buffer that lives through the call.
    std::u16string wide = Utf8ToUtf16(name);
    LPOLESTR names[1] = {wide.data()};
    // An arbitrary start value shows up in a comparison if the object fails to write the id.
    DISPID id = 12345;
    const HRESULT result = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (hr)
        *hr = result;
    return id;
}

// Calls Invoke without the driver, so a test sees the bare HRESULT and the argument index instead
// of an exception. Arguments are given in natural order and turned round here.
HRESULT RawInvoke(IDispatch* dispatch, DISPID id, WORD flags, std::vector<COleVariant> args, VARIANT* result = nullptr,
    UINT* argErr = nullptr, EXCEPINFO* info = nullptr)
{
    // Invoke expects the last argument first. The entries are plain VARIANT copies that share the
    // strings and interfaces of args, which owns them and outlives the call.
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        reversed.push_back(*it);
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    DISPID put = DISPID_PROPERTYPUT;
    // In a property put the new value has to be passed as a named argument with the id
    // DISPID_PROPERTYPUT.
    if (flags & DISPATCH_PROPERTYPUT)
    {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO local;
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, flags, &params, result, info ? info : &local, argErr);
    // The strings of an exception belong to whoever supplied the record: the local one is emptied
    // here, while a caller who passed info has to free them.
    if (!info)
    {
        SysFreeString(local.bstrDescription);
        SysFreeString(local.bstrSource);
        SysFreeString(local.bstrHelpFile);
    }
    return hr;
}

// Turns a thrown COleException into its result code so that it can be compared in one expression.
// S_OK means that nothing was thrown; exceptions of unrelated types pass through.
template <class Fn>
SCODE OleFailure(Fn&& fn)
{
    try
    {
        fn();
    }
    catch (COleException* e)
    {
        // The code is read first because Delete may free the exception.
        const SCODE sc = e->m_sc;
        e->Delete();
        return sc;
    }
    return S_OK;
}

} // namespace

TEST(CCmdTarget, PropertyPutThenGetByDispidAndByName)
{
    SampleFixture f;
    // Dispid 2 is Description, the second entry of the map.
    f.driver.SetProperty(2, VT_BSTR, "Fault lines");
    CString text;
    f.driver.GetProperty(2, VT_BSTR, &text);
    EXPECT_EQ(text, "Fault lines");
    EXPECT_EQ(f.record->m_description, "Fault lines");

    const DISPID enabled = IdOf(f.driver, "ENABLED");
    EXPECT_EQ(enabled, 3); // numbered from 1 by position, names without regard to case
    f.driver.SetProperty(enabled, VT_BOOL, TRUE);
    EXPECT_EQ(f.record->m_enabled, TRUE); // VARIANT_TRUE arrives as TRUE
    COleVariant value;
    // VT_VARIANT asks for the answer unconverted, which shows the automation form: VARIANT_TRUE is
    // -1, while m_enabled holds TRUE, which is 1.
    f.driver.GetProperty(enabled, VT_VARIANT, &value);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);

    // A member variable with a notify function.
    f.driver.SetProperty(IdOf(f.driver, "Count"), VT_I4, 7);
    EXPECT_EQ(f.record->m_count, 7);
    EXPECT_EQ(f.record->m_countChanges, 1);

    // The default value is the name.
    f.driver.GetProperty(DISPID_VALUE, VT_BSTR, &text);
    EXPECT_EQ(text, "Faults");
}

TEST(CCmdTarget, UnknownMembersAndWrongArgumentsGiveTheDocumentedResults)
{
    SampleFixture f;
    HRESULT hr = S_OK;
    EXPECT_EQ(IdOf(f.driver, "NoSuchMember", &hr), DISPID_UNKNOWN);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(RawInvoke(f.driver, 99, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);

    // IsVisible(short, double): a text that is no number in the first place.
    UINT argErr = 77;
    // The text sits in rgvarg[1] and 10.0 in rgvarg[0], so the reported index is 1. The start
    // value 77 shows that the index was really written.
    EXPECT_EQ(RawInvoke(f.driver, 5, DISPATCH_METHOD, {COleVariant("abc"), COleVariant(10.0)}, nullptr, &argErr),
        DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u); // rgvarg index: the first argument stands last
    // One argument for two parameters is refused by count, although it would itself convert.
    EXPECT_EQ(RawInvoke(f.driver, 5, DISPATCH_METHOD, {COleVariant(short(1))}), DISP_E_BADPARAMCOUNT);
    // An omitted optional argument still counts as passed, so the count of two is right and the
    // failure concerns the missing value instead.
    EXPECT_EQ(RawInvoke(f.driver, 5, DISPATCH_METHOD, {OptionalArgumentMissing(), COleVariant(1.0)}),
        DISP_E_PARAMNOTFOUND);
    // Dispid 5 exists, but as a method; the lookup takes the kind of access into account, so a put
    // finds no member.
    EXPECT_EQ(RawInvoke(f.driver, 5, DISPATCH_PROPERTYPUT, {COleVariant(1)}), DISP_E_MEMBERNOTFOUND);

    // Convertible arguments are converted: "1" becomes the short 1.
    COleVariant result;
    EXPECT_EQ(RawInvoke(f.driver, 5, DISPATCH_METHOD, {COleVariant("1"), COleVariant(100.0)}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    // Through the driver the same failures arrive as COleException.
    EXPECT_EQ(OleFailure([&] { f.driver.InvokeHelper<void>(99, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE); }),
        DISP_E_MEMBERNOTFOUND);
    BOOL visible = FALSE;
    // The driver sends what the type list says, here a string. Only the object knows that it wants
    // a short, so the mismatch comes back from the call.
    EXPECT_EQ(OleFailure([&] {
        f.driver.InvokeHelper(5, DISPATCH_METHOD, VT_BOOL, &visible, VTS_BSTR VTS_R8, "north", 10.0);
    }),
        DISP_E_TYPEMISMATCH);
}

TEST(CCmdTarget, ReadOnlyPutAndMemberExceptionsBecomeDispatchExceptions)
{
    SampleFixture f;
    try
    {
        // Dispid 1 is Name, which has no setter in the map.
        f.driver.SetProperty(1, VT_BSTR, "Renamed");
        FAIL() << "a read-only put succeeded";
    }
    catch (COleDispatchException* e)
    {
        EXPECT_EQ(e->m_scError, CTL_E_SETNOTSUPPORTED);
        EXPECT_FALSE(e->m_strDescription.IsEmpty());
        e->Delete();
    }

    // GetGroup with a position outside the list: the member throws an invalid-argument
    // exception; the client sees DISP_E_EXCEPTION and nothing changes.
    EXCEPINFO info;
    // Position 5 passes the argument conversion, so this failure comes from inside GetGroup_.
    EXPECT_EQ(RawInvoke(f.driver, 7, DISPATCH_METHOD, {COleVariant(short(5))}, nullptr, nullptr, &info),
        DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_INVALIDARG);
    // The record was passed in by the test, so RawInvoke left its strings for the test to free.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    EXPECT_EQ(f.record->m_group, nullptr);
}

TEST(CCmdTarget, MethodsTakeTypedAndByReferenceArguments)
{
    SampleFixture f;
    BOOL visible = FALSE;
    // The type list decides how the values travel: the int 1 is sent as a short.
    f.driver.InvokeHelper(5, DISPATCH_METHOD, VT_BOOL, &visible, VTS_I2 VTS_R8, 1, 25000.0);
    EXPECT_EQ(visible, TRUE);

    double minX = 0, maxX = 0;
    BOOL ok = FALSE;
    // GetExtents_ writes through the pointers, and the values are back in minX and maxX once the
    // call returns.
    f.driver.InvokeHelper(6, DISPATCH_METHOD, VT_BOOL, &ok, VTS_PR8 VTS_PR8, &minX, &maxX);
    EXPECT_EQ(ok, TRUE);
    EXPECT_EQ(minX, -10.5);
    EXPECT_EQ(maxX, 20.25);

    // A by-reference float receives the double converted.
    float narrow = 0;
    double wide = 0;
    f.driver.InvokeHelper(6, DISPATCH_METHOD, VT_BOOL, &ok, VTS_PR4 VTS_PR8, &narrow, &wide);
    // The exact comparison is sound because -10.5 can be represented in a float without rounding.
    EXPECT_EQ(narrow, -10.5f);

    f.driver.InvokeHelper<void>(8, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_NONE);
    EXPECT_EQ(f.record->m_description, "reset");

    // A VARIANT key selects the group; the returned interface carries the caller's reference.
    IDispatch* group = nullptr;
    f.driver.InvokeHelper(7, DISPATCH_METHOD, VT_DISPATCH, &group, VTS_VARIANT, COleVariant(short(0)));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(CCmdTarget::FromIDispatch(group), f.record->m_group);
    // One reference is held by m_group, the other by the caller.
    EXPECT_EQ(f.record->m_group->m_dwRef, 2u);
    group->Release();
    // A text key makes GetGroup_ return null without throwing, and the driver overwrites the
    // pointer that was just released.
    f.driver.InvokeHelper(7, DISPATCH_METHOD, VT_DISPATCH, &group, VTS_VARIANT, COleVariant("unknown"));
    EXPECT_EQ(group, nullptr);
}

TEST(CCmdTarget, ReferenceCountsDropToZeroAndFreeTheObject)
{
    bool destroyed = false;
    auto* record = new CSampleRecord(&destroyed);
    EXPECT_EQ(record->m_dwRef, 1u); // the creator's reference
    {
        COleDispatchDriver driver(record->GetIDispatch(TRUE));
        EXPECT_EQ(record->m_dwRef, 2u);
        // Copying a driver adds a reference, so each of the two releases its own at the end of the
        // block and the count falls from 3 to 1.
        COleDispatchDriver copy(driver);
        EXPECT_EQ(record->m_dwRef, 3u);
        IDispatch* other = nullptr;
        ASSERT_EQ(driver.m_lpDispatch->QueryInterface(IID_ISampleRecord, reinterpret_cast<void**>(&other)), S_OK);
        EXPECT_EQ(record->m_dwRef, 4u);
        other->Release();
        void* none = nullptr;
        EXPECT_EQ(driver.m_lpDispatch->QueryInterface(MakeGuid("00000000-0000-0000-0000-0000000000AB"), &none),
            E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(record->m_dwRef, 1u);
    EXPECT_FALSE(destroyed);
    record->ExternalRelease();
    EXPECT_TRUE(destroyed);

    // A detached driver hands its reference over instead of releasing it.
    CRecordingDispatch* recorder = CRecordingDispatch::Create();
    COleDispatchDriver holder(recorder);
    // This extra reference keeps the recorder readable to the end. The count is 1 from Create,
    // held by the driver, then 2, still 2 after the detach, 1 after the detached pointer is
    // released and 0 after the last Release.
    recorder->AddRef();
    IDispatch* detached = holder.DetachDispatch();
    EXPECT_EQ(recorder->RefCount(), 2u);
    detached->Release();
    EXPECT_EQ(recorder->Release(), 0u);
}

TEST(CCmdTarget, FromIDispatchKnowsOnlyItsOwnObjects)
{
    SampleFixture f;
    EXPECT_EQ(CCmdTarget::FromIDispatch(f.driver), f.record);
    EXPECT_EQ(CCmdTarget::FromIDispatch(nullptr), nullptr);
    CRecordingDispatch* foreign = CRecordingDispatch::Create();
    // An interface made by some other class has to give null; casting it to CCmdTarget would reach
    // into a foreign object.
    EXPECT_EQ(CCmdTarget::FromIDispatch(foreign), nullptr);
    foreign->Release();

    CCmdTarget plain; // no automation: no IDispatch
    EXPECT_EQ(plain.GetIDispatch(FALSE), nullptr);
}

TEST(CDualInterfacePart, AnswersOkAndReportsFailuresThroughTheErrorRecord)
{
    SampleFixture f;
    DISampleRecord* dual = nullptr;
    ASSERT_EQ(f.driver.m_lpDispatch->QueryInterface(IID_DISampleRecord, reinterpret_cast<void**>(&dual)), S_OK);
    // Creator, driver and the dual pointer hold one reference each.
    EXPECT_EQ(f.record->m_dwRef, 3u);

    BSTR name = nullptr;
    EXPECT_EQ(dual->get_Name(&name), S_OK);
    EXPECT_EQ(BSTRToText(name), "Faults");
    SysFreeString(name);

    // A non-null start value shows that the method clears the result itself; the pointer is never
    // followed.
    IDispatch* group = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(dual->GetGroup(9, &group), S_OK); // a refusal shows only in the result
    EXPECT_EQ(group, nullptr);
    IErrorInfo* info = nullptr;
    // Because the HRESULT was S_OK, the error record is the only place where the typed caller can
    // learn the reason.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    GUID guid;
    info->GetGUID(&guid);
    EXPECT_EQ(guid, IID_DISampleRecord);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_FALSE(BSTRToText(description).IsEmpty());
    SysFreeString(description);
    info->Release();
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE); // taken once

    // Late-bound calls through the dual interface use the dispatch map.
    EXPECT_EQ(IdOf(dual, "Description"), 2);
    dual->Release();
    EXPECT_EQ(f.record->m_dwRef, 2u);
}

TEST(COleDispatchDriver, CreateDispatchOfAnUnregisteredProgIDFailsCleanly)
{
    COleDispatchDriver driver;
    COleException error;
    // The failure is reported twice, as FALSE and as the code in the error object; nothing is
    // thrown, and the driver stays empty.
    EXPECT_FALSE(driver.CreateDispatch("Nowhere.Nothing", &error));
    EXPECT_EQ(error.m_sc, CO_E_CLASSSTRING);
    EXPECT_EQ(driver.m_lpDispatch, nullptr);
    EXPECT_FALSE(driver.CreateDispatch("Nowhere.Nothing")); // without an exception record too

    // Calls on the empty driver do nothing.
    CString text("unchanged");
    driver.GetProperty(1, VT_BSTR, &text);
    EXPECT_EQ(text, "unchanged");

    // An unknown class id has a different code from an unknown ProgID, so callers can tell at
    // which step the creation failed.
    EXPECT_FALSE(driver.CreateDispatch(MakeGuid("12345678-1234-1234-1234-123456789ABC"), &error));
    EXPECT_EQ(error.m_sc, REGDB_E_CLASSNOTREG);

    // A server that fails to start passes its HRESULT on.
    CScopedProgID failing("Failing.Server", [](IUnknown** object) -> HRESULT {
        *object = nullptr;
        return CO_E_SERVER_EXEC_FAILURE;
    });
    // The ProgID differs from the registered one in case. That the server's own code comes back,
    // not CO_E_CLASSSTRING, shows that the lookup found it.
    EXPECT_FALSE(driver.CreateDispatch("failing.server", &error));
    EXPECT_EQ(error.m_sc, CO_E_SERVER_EXEC_FAILURE);
}

TEST(COleDispatchDriver, CreatesRegisteredObjectsByProgID)
{
    // The names are tied to dispids so that the log can show a name even for calls made by number.
    CRecordingClass points("MapObjects2.Point", [](CRecordingDispatch& p) { p.DefineName("X", 1).DefineName("Y", 2); });
    {
        COleDispatchDriver point;
        ASSERT_TRUE(point.CreateDispatch("MapObjects2.Point"));
        point.SetProperty(1, VT_R8, 1250.5);
        double x = 0;
        point.GetProperty(1, VT_R8, &x);
        EXPECT_EQ(x, 1250.5);
        CString asText;
        point.GetProperty(1, VT_BSTR, &asText); // the driver converts the answer
        EXPECT_EQ(asText, "1250.5");
    }
    ASSERT_EQ(points.Instances().size(), 1u);
    CRecordingDispatch* made = points.Last();
    EXPECT_EQ(made->RefCount(), 1u); // only the registration's reference is left
    // One put and two gets were logged; the conversion to text took place in the driver and caused
    // no further call.
    ASSERT_EQ(made->Calls().size(), 3u);
    // The name was defined as "X" but is logged in lower case.
    EXPECT_EQ(made->Calls()[0].name, "x");
    EXPECT_EQ(made->Calls()[0].flags, DISPATCH_PROPERTYPUT);
    ASSERT_EQ(made->Calls()[0].args.size(), 1u);
    EXPECT_EQ(made->Calls()[0].args[0], COleVariant(1250.5));

    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(OLESTR("MAPOBJECTS2.POINT"), &clsid), S_OK);
    EXPECT_EQ(clsid, points.GetCLSID());
    CString progId;
    EXPECT_EQ(ProgIDFromCLSID(clsid, progId), S_OK);
}

TEST(CRecordingDispatch, KeepsAPropertyBagAndLogsEveryCall)
{
    CRecordingDispatch* renderer = CRecordingDispatch::Create("Faldrin.Renderer");
    renderer->DefineName("GetMoDispatch", 30);
    COleDispatchDriver driver(renderer);

    // Dispid 4 was never defined. Until SetStrict is called, the object accepts such ids and
    // stores the value.
    driver.SetProperty(4, VT_I2, 12);
    short renderType = 0;
    driver.GetProperty(4, VT_I2, &renderType);
    EXPECT_EQ(renderType, 12);
    long code = -1;
    // A string parameter can be given as a literal or a CString, and further down as a
    // std::string.
    driver.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &code, VTS_BSTR VTS_BSTR, "storage", CString("display"));
    EXPECT_EQ(code, 0); // no scripted answer: VT_EMPTY converts to 0

    ASSERT_EQ(renderer->CountCalls(9), 1u);
    // The entry is copied, so it stays usable however the log changes with later calls.
    const CRecordingDispatch::Call call = renderer->CallsTo(9)[0];
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    ASSERT_EQ(call.args.size(), 2u);
    EXPECT_EQ(call.args[0].GetText(), "storage"); // natural order
    EXPECT_EQ(call.args[1].GetText(), "display");
    EXPECT_EQ(renderer->GetProperty(4), COleVariant(short(12)));

    // Scripted answers, by-reference outputs and failures.
    renderer->SetResult(9, COleVariant(5));
    const char* first = "a";
    // The type tags are string literals that join into one list, so the list can also be kept in a
    // named array.
    static BYTE parms[] = VTS_BSTR VTS_BSTR;
    driver.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &code, parms, first, std::string("b"));
    EXPECT_EQ(code, 5);
    EXPECT_EQ(renderer->CallsTo(9)[1].args[0].GetText(), "a");
    renderer->OnCall(15, [](CRecordingDispatch&, const CRecordingDispatch::Call&, DISPPARAMS* params, VARIANT*,
                             EXCEPINFO*) -> HRESULT {
        // Point DISPID 15: four doubles by reference, x first (stored last).
        for (UINT i = 0; i < params->cArgs; ++i)
            *params->rgvarg[i].pdblVal = 100.0 + (params->cArgs - 1 - i);
        return S_OK;
    });
    double x = 0, y = 0, z = 0, m = 0;
    driver.InvokeHelper<void>(15, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_PR8 VTS_PR8 VTS_PR8 VTS_PR8, &x, &y, &z, &m);
    // With four arguments x stands at index 3 and gets 100 + (4 - 1 - 3) = 100; m stands at index
    // 0 and gets 103.
    EXPECT_EQ(x, 100.0);
    EXPECT_EQ(m, 103.0);

    renderer->FailWith(12, E_FAIL, "Display system refused");
    try
    {
        driver.InvokeHelper<void>(12, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, "x");
        FAIL() << "no exception";
    }
    catch (COleDispatchException* e)
    {
        EXPECT_EQ(e->m_strDescription, "Display system refused");
        EXPECT_EQ(e->m_scError, E_FAIL);
        // The source is the name that was given to Create.
        EXPECT_EQ(e->m_strSource, "Faldrin.Renderer");
        e->Delete();
    }

    // Strict objects refuse members they do not know; names are looked up too.
    renderer->SetStrict(true);
    EXPECT_EQ(OleFailure([&] { driver.GetProperty(77, VT_I4, &code); }), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(IdOf(renderer, "getmodispatch"), 30);
    HRESULT hr = S_OK;
    IdOf(renderer, "GetORVRenderer", &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
}

TEST(CRecordingDispatch, ObjectsConvertThroughTheirValueProperty)
{
    CRecordingDispatch* field = CRecordingDispatch::Create("Field");
    field->SetProperty(DISPID_VALUE, COleVariant(42.0));
    // The variant takes a reference of its own, so the creator's can be released next while the
    // object lives on.
    COleVariant holder(static_cast<IDispatch*>(field));
    field->Release();
    EXPECT_EQ(field->RefCount(), 1u); // the variant's reference

    COleVariant number;
    // A number is wanted from an object, so its default property is read: 42.0 becomes the long
    // 42.
    ASSERT_EQ(VariantChangeType(&number, &holder, 0, VT_I4), S_OK);
    EXPECT_EQ(number.lVal, 42);
    // VARIANT_NOVALUEPROP forbids reading the default property, which leaves no way from an object
    // to a number.
    EXPECT_EQ(VariantChangeType(&number, &holder, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    COleVariant same;
    ASSERT_EQ(VariantChangeType(&same, &holder, 0, VT_DISPATCH), S_OK);
    // Converting to VT_DISPATCH copies the interface itself: holder and same each count once.
    EXPECT_EQ(field->RefCount(), 2u);
}

TEST(_com_error, CarriesTheResultTheInterfaceAndTheRecord)
{
    SetErrorRecord(IID_DISampleRecord, "Sample", "Layer not found");
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    try
    {
        // The false means that no reference is added: the exception takes over the one from
        // GetErrorInfo, so the test must not release info.
        throw _com_error(E_POINTER, info, false, IID_DISampleRecord);
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), E_POINTER);
        EXPECT_STREQ(e.ErrorMessage(), "Invalid pointer");
        EXPECT_STREQ(static_cast<const char*>(e.Description()), "Layer not found");
        EXPECT_STREQ(static_cast<const char*>(e.Source()), "Sample");
        EXPECT_EQ(e.GUID(), IID_DISampleRecord);
    }
    // The value is above the largest signed 32-bit number, hence the cast. Without a known text
    // the message shows the code in hexadecimal, and without a record the description is empty.
    const _com_error plain(static_cast<HRESULT>(0x80041234));
    EXPECT_STREQ(plain.ErrorMessage(), "Unknown error 0x80041234");
    EXPECT_STREQ(static_cast<const char*>(plain.Description()), "");
    EXPECT_EQ(plain.GUID(), GUID_NULL);
}

TEST(_com_ptr_t, HoldsOneReferenceAndRefusesUseWhenEmpty)
{
    CRecordingClass views("Sample.View");
    _com_ptr_t<IDispatch> view;
    EXPECT_EQ(view.CreateInstance("Nowhere.View"), CO_E_CLASSSTRING);
    try
    {
        // The arrow operator throws before any call is made, so the null argument is never used.
        view->GetTypeInfoCount(nullptr);
        FAIL() << "no exception";
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    ASSERT_EQ(view.CreateInstance("Sample.View"), S_OK);
    CRecordingDispatch* made = views.Last();
    EXPECT_EQ(made->RefCount(), 2u); // the registration's and the pointer's
    {
        _com_ptr_t<IDispatch> shared = view;
        EXPECT_EQ(made->RefCount(), 3u);
        // A pointer to another interface type holds its own reference. Both inner pointers release
        // at the end of the block, from 4 back to 2.
        _com_ptr_t<IUnknown> asUnknown(shared);
        EXPECT_TRUE(asUnknown);
        EXPECT_EQ(made->RefCount(), 4u);
    }
    view = nullptr;
    EXPECT_EQ(made->RefCount(), 1u);
}

TEST(CCmdTarget, ClientOutlivingTheObjectGetsAnErrorNotFreedMemory)
{
    bool destroyed = false;
    auto* record = new CSampleRecord(&destroyed);
    // The interface belongs to a shell that exists apart from the record, which is why it can
    // outlive the delete.
    IDispatch* held = record->GetIDispatch(TRUE);
    IDispatch* again = nullptr;
    // The owner deletes the object while the client still holds its interface.
    delete record;
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(CCmdTarget::FromIDispatch(held), nullptr);
    COleVariant result;
    DISPPARAMS none{};
    // The shell answers that its object is gone and leaves the result empty, instead of reaching
    // for Name in the deleted record.
    EXPECT_EQ(held->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(result.vt, VT_EMPTY);
    // The dual part was a member of the record and went with it, so the shell refuses it; it still
    // answers for IDispatch, which it implements itself.
    EXPECT_EQ(held->QueryInterface(IID_DISampleRecord, reinterpret_cast<void**>(&again)), E_NOINTERFACE);
    ASSERT_EQ(held->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&again)), S_OK);
    again->Release();
    held->Release(); // the last reference frees the shell
}
