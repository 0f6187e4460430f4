// CCADTextSheet: the text table and its label renderer.
#include "sheets/CADTextSheet.h"

#include "formats/DataConnection.h"
#include "platform/mapobjects/MoDrivers.h"
#include "platform/mfc/Archive.h"
#include "sheets/MoRecordsetEx.h"

// Copies the texts of a CAD drawing into a table of the sheet's own and draws them from there with
// a label renderer. CreateObjectFiles names the table and builds it, while OpenObjectFiles
// attaches the existing table without copying again. Each copied record stores an index into the
// palette m_ColorTable, and SetupRenderers gives the symbol at that index the palette's colour.
// The table and the palette must therefore stay in step, which is why SerializeSheet stores the
// palette along with the table's name.
IMPLEMENT_SERIAL(CCADTextSheet, CCADBaseSheet, 1)

namespace {

// Read as a signed number this tag is negative, so it can't be confused with a valid entry count
// standing in the same place.
constexpr DWORD kColorTableTag = 0xBEEFBEEF;

// Characters of a UTF-8 text (continuation bytes do not count).
int CharacterCount(const CString& text)
{
    int count = 0;
    // For "é", stored as the bytes C3 A9, C3 is counted and A9 is skipped as a continuation byte,
    // which gives one character.
    for (int i = 0; i < text.GetLength(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

CCADTextSheet::CCADTextSheet() : CCADBaseSheet("[CADText]") {}

CCADTextSheet::~CCADTextSheet() = default;

CString CCADTextSheet::MakeTextTableName(const CString& groupName)
{
    CString name = groupName;
    name.Replace(".", "_");
    return name + "_TLUT";
}

// The values are in COLORREF order, with red in the lowest byte, so number 1 gives 0x0000FF, which
// is red. Numbers that aren't listed become the grey 0x808080.
COLORREF CCADTextSheet::ColorOfCADColor(long cadColor)
{
    switch (cadColor) {
    case 1: return 0x0000FF;
    case 2: return 0x00FFFF;
    case 3: return 0x00FF00;
    case 4: return 0xFF0000;
    case 5: return 0xFF00FF;
    case 6: return 0xFF0000;
    case 7: return 0x000000;
    case 10: return 0x0080FF;
    default: return 0x808080;
    }
}

// A new colour gets the current size as its index, so in a palette that started empty index and
// position agree. Red, yellow, red yields 0, 1, 0. Entries are never removed here, so indexes
// already written to records keep their meaning.
int CCADTextSheet::IndexOfColor(COLORREF color)
{
    for (const CIndexAndColor& entry : m_ColorTable)
        if (entry.color == static_cast<int>(color))
            return entry.index;
    const int index = static_cast<int>(m_ColorTable.size());
    m_ColorTable.push_back({index, static_cast<int>(color)});
    return index;
}

long CCADTextSheet::ColorOfIndex(int index) const
{
    for (const CIndexAndColor& entry : m_ColorTable)
        if (entry.index == index)
            return entry.color;
    // A COLORREF of the form 0x00BBGGRR is never negative, so -1 can't be mistaken for a colour.
    return -1;
}

int CCADTextSheet::SerializeSheet(CArchive& ar, CEntityDesc* desc, const char* folder)
{
    if (ar.IsStoring()) {
        // The casts fix the width of each stored value; size() in particular would otherwise have
        // another type than the int read back below. Reading must follow exactly this order, with
        // the base class's part last.
        ar << static_cast<int>(1) << m_strTextTable << static_cast<DWORD>(kColorTableTag) << static_cast<int>(2)
           << static_cast<int>(m_ColorTable.size());
        for (const CIndexAndColor& entry : m_ColorTable)
            ar << entry.index << entry.color;
    } else {
        int version = 0;
        ar >> version >> m_strTextTable;
        DWORD word = 0;
        ar >> word;
        int count = 0;
        // Two layouts are accepted. With the tag, a table version and then the count follow;
        // without it, the word is itself the count, so a plain 3 means that three entries come
        // next.
        if (word == kColorTableTag) {
            int tableVersion = 0;
            ar >> tableVersion >> count;
        } else {
            count = static_cast<int>(word);
        }
        // A negative count can only come from a damaged record and is refused before the palette
        // is touched.
        if (count < 0)
            AfxThrowArchiveException(CArchiveException::badIndex, nullptr);
        m_ColorTable.clear();
        for (int i = 0; i < count; ++i) {
            CIndexAndColor entry;
            ar >> entry.index >> entry.color;
            m_ColorTable.push_back(entry);
        }
    }
    return CCADBaseSheet::SerializeSheet(ar, desc, folder);
}

bool CCADTextSheet::CreateObjectFiles()
{
    CCADBaseSheet::CreateObjectFiles();
    // The name has to be set before the build, which finds, deletes and creates the table by it.
    m_strTextTable = MakeTextTableName(m_strObjectGroupName);
    return BuildTextTable();
}

bool CCADTextSheet::BuildTextTable()
{
    CDataConnection* documentConnection = GetDataConnection(nullptr);
    if (!documentConnection)
        return false;
    // The sheet's own layer and records may still hold the old table, so they are closed before it
    // is deleted below. From here on, a failed build leaves the files closed.
    CloseObjectFiles();
    try {
        CMoTableDesc table;
        if (!table.CreateDispatch("MapObjects2.TableDesc"))
            return false;
        struct Field
        {
            const char* name;
            long type;
            long precision;
            long length;
        };
        // A precision or length of 0 means that the property isn't set for that column, as the
        // loop below shows.
        const Field fields[] = {{"Height", 3, 9, 0}, {"Color", 3, 9, 0}, {"ColorIndex", 3, 5, 0}, {"Text", 8, 0, 40}};
        table.SetFieldCount(4);
        for (short i = 0; i < 4; ++i) {
            table.SetFieldName(i, fields[i].name);
            table.SetFieldType(i, fields[i].type);
            if (fields[i].precision)
                table.SetFieldPrecision(i, fields[i].precision);
            if (fields[i].length)
                table.SetFieldLength(i, fields[i].length);
        }
        CMoDataConnection document(documentConnection->m_lpDispatch, FALSE);
        if (LPDISPATCH old = document.FindGeoDataset(m_strTextTable)) {
            // The lookup only tells whether an older table exists. Its reference is given back
            // before the table is deleted by name.
            old->Release();
            document.DeleteGeoDataset(m_strTextTable);
        }
        VARIANT hasZ, hasMeasure;
        VariantInit(&hasZ);
        VariantInit(&hasMeasure);
        // Automation's true is VARIANT_TRUE, which is -1, so the flags are converted explicitly.
        hasZ.vt = VT_BOOL;
        hasZ.boolVal = m_bHasZ ? VARIANT_TRUE : VARIANT_FALSE;
        hasMeasure.vt = VT_BOOL;
        hasMeasure.boolVal = m_bHasMeasure ? VARIANT_TRUE : VARIANT_FALSE;
        LPDISPATCH added = document.AddGeoDataset(m_strTextTable, 22, table.m_lpDispatch, hasZ, hasMeasure);
        if (!added)
            return false;
        if (!AttachTextTable(added))
            return false;
        // Flushing is off during the bulk copy and turned on again after StopEditing at the end.
        m_pRecordset->SetAutoFlush(FALSE);

        // The drawing's texts, through a connection of their own.
        CDataConnection drawing;
        if (!drawing.Create()) {
            CloseObjectFiles();
            return false;
        }
        // The drawing is looked up in the document's own database folder, with the text prefix in
        // front. The document's connection stays as it is, since the new table lives there.
        drawing.SetDatabase(m_strPrefix + documentConnection->GetDatabase());
        if (!drawing.Connect()) {
            CloseObjectFiles();
            return false;
        }
        CMoDataConnection drawingDriver(drawing.m_lpDispatch, FALSE);
        LPDISPATCH textSet = drawingDriver.FindGeoDataset(m_strObjectGroupName);
        if (!textSet) {
            CloseObjectFiles();
            return false;
        }
        CMoGeoDataset textDataset(textSet, TRUE);
        CMoMapLayer textLayer;
        if (!textLayer.CreateDispatch("MapObjects2.MapLayer")) {
            CloseObjectFiles();
            return false;
        }
        textLayer.SetGeoDataset(textDataset.m_lpDispatch);
        LPDISPATCH textRecordsDispatch = textLayer.GetRecords();
        if (!textRecordsDispatch) {
            CloseObjectFiles();
            return false;
        }
        CMoRecordsetEx texts(textRecordsDispatch);
        texts.MoveFirst();
        while (!texts.GetEOF()) {
            CString text;
            texts.GetValue("Text", text);
            // A text reading "ID", in any case, is left out of the table.
            if (text.CompareNoCase("ID") != 0) {
                IDispatch* shape = nullptr;
                texts.GetValue("Shape", shape);
                // The line takes over the shape's reference and releases it at the end of each
                // pass, so the shape must be stored in the new record before then.
                CMoLine line(shape, TRUE);
                long cadColor = 0;
                texts.GetValue("Color", cadColor);
                const COLORREF color = ColorOfCADColor(cadColor);
                // The height that lets the text fill its base line; an empty text has none.
                const int characters = CharacterCount(text);
                const double height = characters > 0 && shape ? line.GetLength() / characters * 1.5 : 0.0;
                m_pRecordset->AddNew();
                m_pRecordset->SetValue("Shape", static_cast<IDispatch*>(line.m_lpDispatch));
                m_pRecordset->SetValue("Color", static_cast<long>(color));
                m_pRecordset->SetValue("Height", height);
                m_pRecordset->SetValue("Text", text.GetString());
                // IndexOfColor may extend the palette here, so set up the renderer after the
                // build, when the palette is complete.
                m_pRecordset->SetValue("ColorIndex", static_cast<long>(IndexOfColor(color)));
                m_pRecordset->Update();
            }
            texts.MoveNext();
        }
        m_pRecordset->StopEditing();
        m_pRecordset->SetAutoFlush(TRUE);
        return true;
    } catch (CException* e) {
        e->Delete();
        CloseObjectFiles();
        return false;
    }
}

// The reference to dataset is taken over on the first line, so the caller must not release it,
// whatever the result. Exceptions pass through to the callers, whose handlers close the files.
bool CCADTextSheet::AttachTextTable(IDispatch* dataset)
{
    m_pGeoDataset = std::make_unique<CMoGeoDataset>(dataset, TRUE);
    m_pGeoDataset->SetAllowSharing(FALSE);
    auto layer = std::make_unique<CMoMapLayer>();
    if (!layer->CreateDispatch("MapObjects2.MapLayer")) {
        CloseObjectFiles();
        return false;
    }
    layer->SetGeoDataset(m_pGeoDataset->m_lpDispatch);
    layer->SetTag(m_strDataFolder);
    // The layer becomes a member only once its object exists, so a failed creation never leaves an
    // empty driver in m_pMapLayer.
    m_pMapLayer = std::move(layer);
    LPDISPATCH records = m_pMapLayer->GetRecords();
    if (!records) {
        CloseObjectFiles();
        return false;
    }
    m_pRecordset = std::make_unique<CMoRecordsetEx>(records);
    m_pFields = std::make_unique<CMoFields>(m_pRecordset->GetFields(), TRUE);
    return true;
}

bool CCADTextSheet::OpenObjectFiles(mpSheetAccess mode, CSheetAccessException* error)
{
    if (mode == m_OpenMode)
        return true;
    CDataConnection* documentConnection = GetDataConnection(nullptr);
    if (!documentConnection)
        return false;
    try {
        // A table that is already attached, for instance by BuildTextTable, is kept, and only the
        // mode changes.
        if (!m_pGeoDataset && mode != mpSheetNone) {
            CMoDataConnection document(documentConnection->m_lpDispatch, FALSE);
            LPDISPATCH set = document.FindGeoDataset(m_strTextTable);
            if (!set)
                return false;
            if (!AttachTextTable(set))
                return false;
            if (!m_pRecordset->GetFieldsEx()) {
                CloseObjectFiles();
                return false;
            }
            // No index is built for an empty table.
            if (m_pRecordset->GetCount() > 0)
                BuildIndex(FALSE, FALSE);
        }
        // The mode differs from m_OpenMode here, so this block runs when exclusive access ends.
        // Editing is stopped before the index is rebuilt, so that pending changes are finished
        // first.
        if (m_OpenMode == mpSheetExclusive && m_pRecordset && m_pGeoDataset) {
            m_pRecordset->SetAutoFlush(TRUE);
            m_pRecordset->StopEditing();
            m_pGeoDataset->SetAllowSharing(FALSE);
            LowerExclusiveOpenCount();
            RebuildIndexIfDirty();
        }
        if (mode == mpSheetNone) {
            // The modes are compared by their order, so mpSheetRead and everything above it counts
            // as open.
            if (m_pRecordset && m_OpenMode >= mpSheetRead)
                m_pRecordset->StopEditing();
            CloseObjectFiles();
        }
    } catch (CException* e) {
        if (error)
            error->SetMessage(e->GetErrorMessage());
        e->Delete();
        CloseObjectFiles();
        return false;
    }
    // Failures return earlier, so the new mode is recorded only after every step has succeeded.
    m_OpenMode = mode;
    // Two leading backslashes mark a network path such as \\server\maps. The length test comes
    // first so that a shorter folder isn't indexed past its end.
    if (m_strDataFolder.GetLength() >= 2 && m_strDataFolder[0] == '\\' && m_strDataFolder[1] == '\\')
        m_bLocalFolder = false;
    return true;
}

int CCADTextSheet::SetupRenderers(const CTCoordSys* const)
{
    try {
        COleDispatchDriver renderer;
        if (!renderer.CreateDispatch("MapObjects2.LabelRenderer"))
            return 0;
        const short count = static_cast<short>(m_ColorTable.size());
        renderer.SetProperty(1, VT_BSTR, "Text");
        // The palette's size goes in before the loop asks for the symbols 0 to count - 1.
        renderer.SetProperty(16, VT_I2, count);
        renderer.SetProperty(8, VT_BSTR, "Height");
        renderer.SetProperty(2, VT_BOOL, FALSE);
        renderer.SetProperty(3, VT_BSTR, "ColorIndex");
        renderer.SetProperty(9, VT_BOOL, FALSE);
        for (short i = 0; i < count; ++i) {
            LPDISPATCH symbol = nullptr;
            renderer.InvokeHelper(17, DISPATCH_PROPERTYGET, VT_DISPATCH, &symbol, VTS_I2, i);
            COleDispatchDriver text(symbol, TRUE);
            // The loop number serves as a palette index, matching the "ColorIndex" value stored
            // with each text.
            if (symbol)
                text.SetProperty(1, VT_I4, ColorOfIndex(i));
        }
        // The renderer needs an attached layer, so the table has to be built or opened first.
        // Without one, the local driver releases the renderer and the result is 0.
        if (!m_pMapLayer)
            return 0;
        m_pMapLayer->SetRenderer(renderer.m_lpDispatch);
        return 1;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}
