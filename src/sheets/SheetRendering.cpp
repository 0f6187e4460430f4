// Renderer set-up of a plain sheet: renderers made from the render descriptions, the renderer
// factory's components, the extended set-up of group members, and the record walk of the well
// thematics.
#include "sheets/Sheet.h"

#include "platform/com/ComError.h"
#include "platform/com/OleException.h"
#include "platform/components/RenderServers.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/MapStringToString.h"
#include "platform/win/UIService.h"
#include "platform/win/Window.h"
#include "renderers/SymbolLibraryRenderer.h"
#include "sheets/MoGroupRendererEx.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/SDESheet.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/SymbolDesc.h"
#include "siblings/sorvik/ThematicValues.h"

namespace {

// Fills a map layer's group renderer from the render descriptions of the sheet's entity type.
// SetupRenderers empties the group, then sends each enabled description one of two ways: to a
// CRenderer object kept in m_Renderers, or to a COM component from the renderer factory that lives
// only in the group. A failed description is skipped, usually after a message, and the others go
// on. The layer receives the group once all of them are done. Apart from this,
// SetupSpecialThematicRendering counts field values over the records.
constexpr char kSetupCaption[] = "Renderer Setup";
constexpr char kTransformFailed[] = "Cannot setup Render-time Transform from storage to Display System";
constexpr char kNotCompatible[] =
    "Cannot setup Render-time Transform from storage to Display System\n\nCoordinate systems are not compatible!";

// Gives null when there is no main window; the message boxes then appear without an owner.
HWND MainWindow()
{
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

CString SetupReport(const CSymbolDesc* renderDesc, const CEntityDesc* entityDesc, const ISheetDocument* document,
                    const CString& reasons)
{
    CString text;
    // The names are passed as plain character pointers because Format takes variable arguments.
    // Null descriptions or a null document give empty names instead of failing.
    text.Format("Renderer \"%s\" for entity \"%s\" on layer \"%s\"\nwas not setup correctly because;\n\n%s",
                renderDesc ? renderDesc->GetName().GetString() : "",
                entityDesc ? entityDesc->GetName().GetString() : "",
                document ? document->GetDisplayName().GetString() : "", reasons.GetString());
    return text;
}

// Looks up a member by name in the system locale; DISPID_UNKNOWN when the object has none.
DISPID MemberOf(IDispatch* object, const char16_t* name)
{
    // GetIDsOfNames takes a pointer to writable text, so the constant name is copied first.
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (!object || FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid)))
        return DISPID_UNKNOWN;
    return dispid;
}

// Removes the group members from index first on (what a failed renderer left behind).
void TrimGroup(CMoGroupRendererEx& group, short first)
{
    // Removes from the end, so the indexes of the members still to go do not move. With 5 members
    // and first 3, members 4 and 3 go and 0 to 2 stay.
    for (short count = group.GetCount(); count > first; --count)
        group.Remove(static_cast<short>(count - 1));
}

} // namespace

IDispatch* CSheet::GetMapLayerDispatch()
{
    // Borrowed: the sheet keeps the MapLayer for as long as its store is open.
    return m_pMapLayer ? m_pMapLayer->m_lpDispatch : nullptr;
}

// Decides the route in SetupRenderers: these types go to SetupFactoryRenderer and never get an
// entry in m_Renderers.
bool CSheet::IsFactoryRenderType(int renderType)
{
    switch (renderType) {
    case mpRenderWellSymbol:
    case 19:
    case 20:
    case 21:
    case 23:
    case 25:
        return true;
    default:
        return false;
    }
}

// A registered class wins over all rules below, so registering one is enough to change what a type
// draws with. The caller must be ready for nullptr and owns any object returned.
std::unique_ptr<CRenderer> CSheet::MakeRenderer(int renderType, const CEntityDesc* desc)
{
    // The renderer modules register the classes of their render types.
    if (std::unique_ptr<CRenderer> registered = CRenderer::MakeRegistered(renderType))
        return registered;
    // The factory's types have no renderer object; pies have none when their module is not
    // part of the build.
    if (IsFactoryRenderType(renderType) || renderType == mpRenderPie)
        return nullptr;
    // Every other type draws with the type's default symbol, from a well-symbol library when
    // the symbol is one.
    const CEntitySymDesc* symbol = desc ? desc->GetDefaultSymbol() : nullptr;
    // A missing entity description or default symbol is no error here; the plain renderer is used
    // then.
    if (symbol && symbol->IsWellSymbolLibrary())
        return std::make_unique<CSymbolLibraryRenderer>();
    return std::make_unique<CRenderer>();
}

// Returns 0 only when the sheet has no map layer. A result of 1 says that the group was set on the
// layer, not that each description succeeded.
int CSheet::SetupRenderers(const CTCoordSys* const display)
{
    const HWND owner = MainWindow();
    if (!m_pMapLayer)
        return 0;
    m_Renderers.clear();
    CMoGroupRendererEx group(m_pGroupRenderer, FALSE);
    // The members move down after each removal, so index 0 is removed as often as there were
    // members at the start.
    for (short count = group.GetCount(); count > 0; --count)
        group.Remove(0);

    const int descCount = m_pEntityDesc ? m_pEntityDesc->GetRenderDescCount() : 0;
    for (int i = 0; i < descCount; ++i) {
        const CSymbolDesc* desc = m_pEntityDesc->GetRenderDesc(i);
        if (!desc || !desc->IsEnabled())
            continue;
        const int type = m_pEntityDesc->GetRenderDescType(i);
        // Tested before MakeRenderer, which has no object for these types and would lead to a
        // false report. The call adds its component to the group itself, and its failure does not
        // stop the loop.
        if (IsFactoryRenderType(type)) {
            SetupFactoryRenderer(desc, m_pEntityDesc, type, display);
            continue;
        }
        std::unique_ptr<CRenderer> renderer = MakeRenderer(type, m_pEntityDesc);
        if (!renderer) {
            // A render type whose renderer module is not part of this build.
            MessageBox(owner, SetupReport(desc, m_pEntityDesc, m_pLyrDoc, "The renderer could not be created."),
                       kSetupCaption, MB_ICONEXCLAMATION);
            continue;
        }

        // Remembers where this renderer's members begin, so that a failure removes these and
        // leaves those of earlier descriptions alone.
        const short membersBefore = group.GetCount();
        int result = 0;
        try {
            // The display coordinates have to be in place before Setup works with the layer and
            // its records.
            if (IsAutoProjected())
                SetDisplayCoords(display);
            // Sheets of the SDE kind have no data folder to open, so the renderer gets this marker
            // in place of a path.
            CString folder = dynamic_cast<CSDESheet*>(this) ? CString("<SDE>") : m_strDataFolder;
            result = renderer->Setup(desc, m_pEntityDesc, m_pRecordset.get(), folder, m_SheetType, &group,
                                     m_pCoordSys.get(), display);
            // Must follow Setup, because it searches the group for the member that Setup added. It
            // stands inside the try block, so its exceptions become setup messages as well.
            ExtendedRendererSetup(desc, m_pEntityDesc, renderer->GetRenderType(), display);
        } catch (CException* e) {
            CString text;
            // The class name goes in front of the text, since an exception's own message can be
            // empty and the report would then say nothing about the cause.
            if (CRuntimeClass* runtime = e->GetRuntimeClass()) {
                text = runtime->m_lpszClassName;
                text += ": ";
            }
            char message[1024] = "";
            e->GetErrorMessage(message, 1023);
            text += message;
            renderer->AddSetupMessage(text);
            // MFC exceptions caught by pointer belong to the handler, which has to delete them
            // once the message has been read.
            e->Delete();
        } catch (const _com_error& e) {
            CString text;
            text.Format("Com Error: %x\n%s", static_cast<unsigned>(e.Error()), e.ErrorMessage());
            renderer->AddSetupMessage(text);
        } catch (...) {
            renderer->AddSetupMessage("An Unknown Exception was thrown");
        }

        // Messages are shown even when the renderer is kept, so a warning does not have to mean
        // that it was dropped.
        const CString messages = renderer->GetSetupMessages();
        if (!messages.IsEmpty())
            MessageBox(owner, SetupReport(desc, m_pEntityDesc, m_pLyrDoc, messages), kSetupCaption,
                       MB_ICONEXCLAMATION);
        // When Setup throws, result is still 0 and the renderer is dropped. When only the extended
        // setup throws, result already holds Setup's value, so the renderer can stay in spite of
        // the message.
        if (!renderer->GetInterface() || result == 0) {
            // Nothing of a renderer that is dropped stays in the group.
            TrimGroup(group, membersBefore);
            continue;
        }
        m_Renderers.push_back(std::move(renderer));
    }
    // Comes after the loop, so the layer is given the group with all its members and not one that
    // is still being filled.
    m_pMapLayer->SetRenderer(m_pGroupRenderer);
    return 1;
}

// Returns 1 only after the component has been added to the group. Each earlier return leaves the
// group as it was, and the drivers release the component and the factory.
int CSheet::SetupFactoryRenderer(const CSymbolDesc* renderDesc, const CEntityDesc* entityDesc, int renderType,
                                 const CTCoordSys* display)
{
    // Has to come before CreateDispatch, which looks the factory up by its registered name.
    RegisterRenderServers();
    COleDispatchDriver factory;
    COleException error;
    if (!factory.CreateDispatch("Faldrin.RendererFactory", &error)) {
        error.ReportError(0, 0);
        return 0;
    }
    IDispatch* made = nullptr;
    // FALSE asks for no additional reference, so the entity pointer is borrowed and must not be
    // released here.
    IDispatch* entity = entityDesc ? entityDesc->GetIDispatch(FALSE) : nullptr;
    factory.InvokeHelper(1, DISPATCH_METHOD, VT_DISPATCH, &made, VTS_DISPATCH VTS_I2, entity,
                         static_cast<short>(renderType));
    if (!made) {
        MessageBox(MainWindow(), SetupReport(renderDesc, entityDesc, m_pLyrDoc, "The renderer could not be created."),
                   kSetupCaption, MB_ICONEXCLAMATION);
        return 0;
    }
    // Takes over the reference from the factory, so the many returns below need no clean-up of
    // their own.
    COleDispatchDriver renderer(made, TRUE);
    CString folder = dynamic_cast<CSDESheet*>(this) ? CString("<SDE>") : m_strDataFolder;
    if (IsAutoProjected())
        SetDisplayCoords(display);
    renderer.InvokeHelper<void>(10, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_BSTR, folder);

    CString display1, display2, display3;
    // The component receives the coordinate system as three text records. Without a display
    // system, or when it cannot be written as text, the set-up ends without a message.
    if (!display || !display->createTextRecords(display1, display2, display3))
        return 0;
    long code = 0;
    renderer.InvokeHelper(12, DISPATCH_METHOD, VT_I4, &code, VTS_BSTR VTS_BSTR VTS_BSTR, display1.GetString(),
                          display2.GetString(), display3.GetString());
    // Any code other than 0 means that the component refused the display system.
    if (code != 0)
        return 0;

    const CTCoordSys* storage = m_pCoordSys.get();
    // A transform matters only when storage and display differ; equal systems, or a sheet without
    // its own system, go straight on.
    if (storage && *storage != *display) {
        const int compatible = storage->howCompatible(*display);
        // Result 388 passes without a transform. Result 389 needs one, which is set up only for
        // SDE sheets; for others it ends with a message, as does every other result.
        if (compatible == 389 && folder == "<SDE>") {
            CString storage1, storage2, storage3;
            // Starts as a failure code: if the storage system cannot be written as text, the call
            // is left out and 247 is reported below.
            long result = 247;
            if (storage->createTextRecords(storage1, storage2, storage3))
                renderer.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &result,
                                      VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR, storage1.GetString(),
                                      storage2.GetString(), storage3.GetString(), display1.GetString(),
                                      display2.GetString(), display3.GetString());
            if (result != 0) {
                CTErrorMsg::MsgBox(static_cast<int>(result));
                return 0;
            }
        } else if (compatible == 389) {
            MessageBox(nullptr, kTransformFailed, "Error!", MB_ICONERROR);
            return 0;
        } else if (compatible != 388) {
            MessageBox(nullptr, kNotCompatible, "Error!", MB_ICONERROR);
            return 0;
        }
    }

    // Starts as FALSE, so a component that leaves the value untouched counts as not ready.
    BOOL ready = FALSE;
    renderer.InvokeHelper(11, DISPATCH_METHOD, VT_BOOL, &ready, VTS_DISPATCH VTS_I2, entity,
                          static_cast<short>(renderType));
    if (!ready)
        return 0;
    // The component joins the group last, after it has accepted folder, coordinates and entity, so
    // no trimming is needed on this route.
    CMoGroupRendererEx group(m_pGroupRenderer, FALSE);
    group.AddRenderer(renderer.m_lpDispatch);
    return 1;
}

// Returns 1 only when a member of the wanted type exists and accepts the call. A group without one
// gives 0, which SetupRenderers does not treat as a failure.
int CSheet::ExtendedRendererSetup(const CSymbolDesc*, const CEntityDesc* entityDesc, int renderType,
                                  const CTCoordSys* display)
{
    CMoGroupRendererEx group(m_pGroupRenderer, FALSE);
    COleDispatchDriver chosen;
    DISPID chosenSetup = DISPID_UNKNOWN;
    DISPID chosenDisplay = DISPID_UNKNOWN;
    const short count = group.GetCount();
    for (short i = 0; i < count; ++i) {
        COleDispatchDriver member(group.GetRenderer(i), TRUE);
        if (!member.m_lpDispatch)
            continue;
        // Members are recognised by the names they offer, not by their class. One that lacks
        // either name is passed over, so ordinary renderers may stand in the same group.
        const DISPID type = MemberOf(member.m_lpDispatch, u"Type");
        const DISPID setup = MemberOf(member.m_lpDispatch, u"ExtendedSetup");
        if (type == DISPID_UNKNOWN || setup == DISPID_UNKNOWN)
            continue;
        short memberType = 0;
        member.GetProperty(type, VT_I2, &memberType);
        // With members of types 1, 3 and 3 and renderType 3, the third is taken, which in a group
        // filled in order is the newest one.
        if (memberType != renderType)
            continue;
        // The last matching member is the one chosen.
        chosen = member;
        chosenSetup = setup;
        // This member is optional: if it is missing, the display system is not passed on and the
        // extended set-up is still called.
        chosenDisplay = MemberOf(member.m_lpDispatch, u"SetDisplayCoordSys");
    }
    if (!chosen.m_lpDispatch)
        return 0;
    CString display1, display2, display3;
    // The display system goes in before the extended set-up, which may depend on it. The returned
    // code is not evaluated.
    if (display && display->createTextRecords(display1, display2, display3) && chosenDisplay != DISPID_UNKNOWN) {
        long ignored = 0;
        chosen.InvokeHelper(chosenDisplay, DISPATCH_METHOD, VT_I4, &ignored, VTS_BSTR VTS_BSTR VTS_BSTR,
                            display1.GetString(), display2.GetString(), display3.GetString());
    }
    BOOL accepted = FALSE;
    IDispatch* entity = entityDesc ? entityDesc->GetIDispatch(FALSE) : nullptr;
    chosen.InvokeHelper(chosenSetup, DISPATCH_METHOD, VT_BOOL, &accepted, VTS_DISPATCH VTS_I2, entity,
                        static_cast<short>(renderType));
    return accepted ? 1 : 0;
}

// Stops at the first description that counts. Without an entity description there are none, so the
// answer is false.
bool CSheet::HasEnabledRenderDescs()
{
    if (!m_pEntityDesc)
        return false;
    // Type 10 describes no drawing of its own.
    for (int i = 0; i < m_pEntityDesc->GetRenderDescCount(); ++i) {
        const CSymbolDesc* desc = m_pEntityDesc->GetRenderDesc(i);
        if (desc && desc->GetType() != 10 && desc->IsEnabled())
            return true;
    }
    return false;
}

bool CSheet::DrawBehind()
{
    return m_pEntityDesc && m_pEntityDesc->DrawBehind();
}

// Returns 0 when an argument, the records or a field is not usable, and the maps are unchanged
// then. Counts are added to what the maps already hold, so the caller has to empty them for a
// fresh count.
int CSheet::SetupSpecialThematicRendering(const char* statusField, CountMap* statusCounts, int useOperator,
                                          const char* operatorField, CountMap* operatorCounts,
                                          CMapStringToString* wellMap)
{
    if (!statusField || !statusCounts)
        return 0;
    // The operator arguments matter only with useOperator set; otherwise they may be null, and
    // wellMap is not filled.
    if (useOperator && (!operatorField || !operatorCounts))
        return 0;
    std::unique_ptr<CMoRecordsetEx> records(GetNewRecordSet(""));
    if (!records || !m_pEntityDesc)
        return 0;
    CMoFields* fields = records->GetFieldsEx();
    if (!fields)
        return 0;
    // A field the records do not have gives an empty driver.
    auto fieldNamed = [fields](const char* name) {
        // Stays null when Item throws for an unknown name, and the callers test m_lpDispatch
        // before using the field.
        LPDISPATCH field = nullptr;
        try {
            field = fields->Item(COleVariant(name ? name : ""));
        } catch (CException* e) {
            e->Delete();
        }
        return std::make_unique<CMoField>(field, TRUE);
    };
    // Every field is checked before the first record, so a refusal counts nothing.
    std::unique_ptr<CMoField> status = fieldNamed(statusField);
    // Only a field of type 8 is accepted. The null test has to come first, since GetType calls
    // into the field object.
    if (!status->m_lpDispatch || status->GetType() != 8)
        return 0;
    std::unique_ptr<CMoField> op;
    std::unique_ptr<CMoField> wellId;
    if (useOperator) {
        op = fieldNamed(operatorField);
        if (!op->m_lpDispatch || op->GetType() != 8)
            return 0;
        if (wellMap) {
            // A missing well field is no reason to refuse: the counts are still made and only
            // wellMap stays as it was.
            const CString wellField = m_pEntityDesc->GetShortAttributeName("Well ID", 1);
            wellId = fieldNamed(wellField);
        }
    }

    // A record's value as a thematic key; an empty value counts as "NULL".
    auto keyOf = [](CMoField& field) {
        CString value = field.GetValueAsString();
        // Trimming comes first, so that values differing only in outer blanks share one key: "OIL"
        // and " OIL " are counted together.
        value.Trim();
        value = ProcessDBFValueForThematic(value);
        return value.IsEmpty() ? CString("NULL") : value;
    };
    records->MoveFirst();
    while (!records->GetEOF()) {
        // The fields always speak for the current record, so the same field objects serve the
        // whole walk and give new values after each MoveNext.
        ++(*statusCounts)[keyOf(*status)];
        if (useOperator) {
            const CString name = keyOf(*op);
            ++(*operatorCounts)[name];
            if (wellMap && wellId && wellId->m_lpDispatch) {
                CString well = wellId->GetValueAsString();
                well.Trim();
                // SetAt replaces an earlier entry, so a well with several records keeps the
                // operator of the last one: first A, then B leaves B. The operator counts still
                // include both.
                wellMap->SetAt(well, name);
            }
        }
        records->MoveNext();
    }
    return 1;
}
