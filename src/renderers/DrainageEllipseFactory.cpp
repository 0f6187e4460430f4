/*
 * Turns a list of well ids and a set of layer definitions into drainage ellipses and draws them,
 * with a legend, on a map. Ids and layers have to be in place before Update, which puts the ids
 * into a temporary table, runs one query per layer and stores the resulting wells inside that
 * layer. The Draw methods compute no areas; they read the stored wells, and draw ellipses only
 * while m_bIsDrawing is set, which starts out false. Factories own their layers, and the layers
 * hold their wells, but all factories share one data helper that is released with the last of
 * them.
 */
#include "renderers/DrainageEllipseFactory.h"

#include "renderers/DrainageEllipseDataHelper.h"
#include "renderers/DrainageEllipsePainter.h"

#include "renderers/AttachedDC.h"
#include "renderers/DrawContext.h"
#include "renderers/QuickTrans.h"
#include "frame/ProcessObjects.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPlus.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Database.h"
#include "platform/mfc/Exception.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TExtents.h"
#include "siblings/cobrant/TLengthUnit.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/halvorn/ORVCurveDataFactory.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/norvel/DataInterface.h"
#include "siblings/stravel/ORVDataFactory.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "siblings/trelloc/RotatedEllipse.h"
#include "siblings/wendrake/ORVSurveyPts.h"
#include "siblings/wendrake/ORVUserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

IMPLEMENT_SERIAL(CDrainageEllipseFactory, CObject, 1)

int CDrainageEllipseFactory::m_instanceCount = 0;

namespace {

// The data object the factories share, made by the first that needs it.
CProcessObject<std::unique_ptr<CDrainageEllipseDataHelper>, ProcessObjectRank::Caches> g_pDataHelper;

constexpr double kPi = 3.141592653589793;
// Cubic feet in one barrel (42 US gallons).
constexpr double kCubicFeetPerBarrel = 5.614583;
constexpr double kFeetPerMeter = 3.2808399;

// A well with the layer it belongs to, for the ordered drawing.
struct WellAndLayer
{
    // Both pointers are borrowed from the layer list, so a pair is good only until the wells or
    // layers are next deleted.
    const CDrainageEllipseWell* well;
    const CDrainageEllipseLayerDefinition* layer;
};

// Drops the well table however the computation ends.
struct TableGuard
{
    // Stays empty until a table has been made; the destructor then has nothing to drop.
    CString name;
    ~TableGuard()
    {
        if (!name.IsEmpty())
            CORVDataFactory::DropTemporaryTable(name);
    }
};

// The name is joined to a folder, so anything that could lead to another folder is refused: both
// kinds of separator, "." and "..". An embedded null is refused too, because it would cut the path
// short in the C calls. "Wells.1" passes, "a/b" does not.
bool IsPlainFileName(const CString& name)
{
    if (name.IsEmpty() || name == "." || name == "..")
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const char c = name[i];
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

// Writes text into path through a temporary file of the same folder renamed over it.
bool WriteAtomically(const std::string& path, const std::string& text)
{
    // The temporary file must lie in the target's own folder, since rename replaces a file in one
    // step only within a file system. mkstemp overwrites the six X characters in place, so temp
    // then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // A short write counts as a failure, so a truncated text never replaces the existing file.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The call stands left of the && so that it runs even after a failed write; the same order on
    // the next line makes sure the descriptor is closed in every case.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    // Reached when writing or renaming failed; the old file at path is still untouched and only
    // the temporary one goes.
    std::remove(temp.c_str());
    return false;
}

} // namespace

// --- Life ----------------------------------------------------------------------------------------

CDrainageEllipseFactory::CDrainageEllipseFactory()
{
    ++m_instanceCount;
    InitializeFactory();
}

// Copy overwrites every field that InitializeFactory sets. A field added there needs a line in
// Copy as well, or copies will silently carry the default.
CDrainageEllipseFactory::CDrainageEllipseFactory(const CDrainageEllipseFactory& other) : CObject()
{
    ++m_instanceCount;
    InitializeFactory();
    Copy(other);
}

CDrainageEllipseFactory& CDrainageEllipseFactory::operator=(const CDrainageEllipseFactory& other)
{
    // Copy clears this object's layers before it reads the other's, so copying an object onto
    // itself would lose them all.
    if (this != &other)
        Copy(other);
    return *this;
}

// The layers go first and the shared helper last, and only when no other factory is left. Every
// constructor therefore has to raise the count, or the helper would be destroyed under a living
// factory.
CDrainageEllipseFactory::~CDrainageEllipseFactory()
{
    --m_instanceCount;
    DeleteLayerDefinitions();
    if (m_instanceCount == 0)
        GetDataHelper(1);
}

void CDrainageEllipseFactory::InitializeFactory()
{
    // These values hold when no project is open or when the project gives no default sizes.
    m_dMapSize = 700.0;
    m_bIsDrawing = false;
    m_bShowLegend = true;
    m_MapUnits = mpMapUnits;
    m_bStoreWellsDefault = false;
    if (COVProjectInfo::HasProject()) {
        CMapScale scale;
        int symbolUnits = 0, mapUnits = mpMapUnits;
        double symbolSize = 0.0, mapSize = 0.0, textHeight = 0.0;
        // Zero means success; on any other result the map size and units set above remain.
        if (CEntityDesc::GetDefaultSizeParameters(COVProjectInfo::Path(), COVProjectInfo::ExtentsJr(2), scale,
                                                  symbolUnits, symbolSize, mapSize, textHeight, mapUnits) == 0) {
            m_dMapSize = mapSize;
            m_MapUnits = static_cast<mpMapSizeUnits>(mapUnits);
        }
    }
    m_dMinSize = 100.0;
    CORVCurveDataFactory::InitProject(true, true, 0);
    m_strLayerName = "DrainageEllipseWells";
    m_strLayerPath.Empty();
    m_bUpdated = false;
    m_bVirtualMode = false;
    m_bDrawSmallerOnTop = false;
    m_lTransparency = 0;
}

// Layers are cloned one by one, so the two factories never share a definition and either may be
// changed or destroyed alone. The instance count is left to the constructors.
void CDrainageEllipseFactory::Copy(const CDrainageEllipseFactory& other)
{
    m_bIsDrawing = other.m_bIsDrawing;
    m_bShowLegend = other.m_bShowLegend;
    m_dMapSize = other.m_dMapSize;
    m_MapUnits = other.m_MapUnits;
    m_dMinSize = other.m_dMinSize;
    m_bUpdated = other.m_bUpdated;
    m_bStoreWellsDefault = other.m_bStoreWellsDefault;
    m_WellIDs = other.m_WellIDs;
    m_strLayerPath = other.m_strLayerPath;
    m_strLayerName = other.m_strLayerName;
    m_bVirtualMode = other.m_bVirtualMode;
    m_bDrawSmallerOnTop = other.m_bDrawSmallerOnTop;
    m_lTransparency = other.m_lTransparency;
    m_PostLocation = other.m_PostLocation;
    DeleteLayerDefinitions();
    for (const auto& layer : other.m_Layers)
        m_Layers.push_back(std::make_unique<CDrainageEllipseLayerDefinition>(*layer));
}

// With destroy set it releases the helper and returns null; otherwise it creates the helper on
// first use. The pointer stays owned by the process object, so callers must not keep it beyond the
// life of the last factory. A call after a release makes a fresh helper.
CDrainageEllipseDataHelper* CDrainageEllipseFactory::GetDataHelper(int destroy)
{
    if (destroy) {
        // Asking first avoids creating the process object merely to empty it.
        if (g_pDataHelper.IsCreated())
            g_pDataHelper->reset();
        return nullptr;
    }
    std::unique_ptr<CDrainageEllipseDataHelper>& helper = g_pDataHelper.Get();
    if (!helper)
        helper = std::make_unique<CDrainageEllipseDataHelper>();
    return helper.get();
}

// --- Settings and lists ------------------------------------------------------------------------

void CDrainageEllipseFactory::SetTransparency(long value)
{
    // A value outside 0 to 100 is ignored, not clamped: 150 leaves the former setting in place.
    if (value >= 0 && value <= 100)
        m_lTransparency = value;
}

CString CDrainageEllipseFactory::GetActualLayerName() const
{
    // ReverseFind gives -1 when nothing is found, so the larger result is the last separator of
    // either kind. "maps\north/wells" gives "wells", and a path without separators is returned
    // whole.
    const int slash = std::max(m_strLayerPath.ReverseFind('\\'), m_strLayerPath.ReverseFind('/'));
    return slash < 0 ? m_strLayerPath : m_strLayerPath.Mid(slash + 1);
}

void CDrainageEllipseFactory::SetListOfWells(const CStringArray& wells)
{
    // Ellipses computed for the former list are dropped with it, so a draw before the next Update
    // shows none.
    DeleteWellObjects();
    m_WellIDs = wells;
    m_bUpdated = false;
}

void CDrainageEllipseFactory::AppendListOfWells(const CStringArray& wells)
{
    // Each id is compared with the growing list, so repeats inside the argument are caught too:
    // with A held, adding A, B, B leaves A, B. The cost rises with the product of both lengths.
    for (INT_PTR i = 0; i < wells.GetSize(); ++i) {
        const CString& id = wells[i];
        if (id.IsEmpty())
            continue;
        bool held = false;
        for (INT_PTR j = 0; j < m_WellIDs.GetSize() && !held; ++j)
            held = m_WellIDs[j] == id;
        if (!held)
            m_WellIDs.Add(id);
    }
}

// Removes the first match only. AppendListOfWells adds no id twice, but SetListOfWells takes its
// list as given and may bring repeats.
void CDrainageEllipseFactory::RemoveWell(const CString& id)
{
    for (INT_PTR i = 0; i < m_WellIDs.GetSize(); ++i)
        if (m_WellIDs[i] == id) {
            m_WellIDs.RemoveAt(i);
            return;
        }
}

void CDrainageEllipseFactory::GetListOfWells(CStringArray& wells) const
{
    wells.RemoveAll();
    wells = m_WellIDs;
}

// Stores a copy, so later changes to the caller's definition have no effect here; use
// GetEllipseLayerRef for those. The factory's store-wells default replaces the definition's own
// setting. The result is the index of the new layer.
int CDrainageEllipseFactory::AddEllipseLayer(const CDrainageEllipseLayerDefinition& definition)
{
    auto copy = std::make_unique<CDrainageEllipseLayerDefinition>(definition);
    copy->SetStoreWells(m_bStoreWellsDefault);
    m_Layers.push_back(std::move(copy));
    return static_cast<int>(m_Layers.size()) - 1;
}

// An index out of range throws instead of returning a placeholder, as there is no layer to refer
// to. The reference ends with the layer.
const CDrainageEllipseLayerDefinition& CDrainageEllipseFactory::GetEllipseLayer(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Layers.size()))
        AfxThrowInvalidArgException();
    return *m_Layers[static_cast<size_t>(index)];
}

CDrainageEllipseLayerDefinition& CDrainageEllipseFactory::GetEllipseLayerRef(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Layers.size()))
        AfxThrowInvalidArgException();
    return *m_Layers[static_cast<size_t>(index)];
}

void CDrainageEllipseFactory::DeleteLayerDefinitions()
{
    m_Layers.clear();
}

void CDrainageEllipseFactory::DeleteWellObjects()
{
    for (const auto& layer : m_Layers)
        layer->DeleteWells();
}

int CDrainageEllipseFactory::GetRenderedEllipseCount() const
{
    // Wells marked invalid are counted as well, so the number can exceed what is drawn.
    // DrawOrdered uses it to reserve room for all its pairs.
    int count = 0;
    for (const auto& layer : m_Layers)
        count += static_cast<int>(layer->GetWells().size());
    return count;
}

// A well can occur in several layers, so the search does not stop at the first match. The index
// tells apart the copies that AddWellAtPostingLocation makes of one id.
void CDrainageEllipseFactory::UpdateWellLocation(const CString& id, double x, double y, double z, int index)
{
    for (const auto& layer : m_Layers)
        for (const auto& well : layer->GetWells())
            if (well->GetWellID() == id && well->GetIndex() == index) {
                // The flag is saved and put back around SetLocation, so a move never decides
                // whether the well is drawn.
                const bool valid = well->IsValid();
                well->SetLocation(x, y, z);
                well->SetIsValid(valid);
            }
}

// --- Archive -----------------------------------------------------------------------------------

void CDrainageEllipseFactory::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The leading 4 is the format version. The reading half below must take the same items in
        // the same order; a new item belongs at the end, with a higher version and a version test
        // on reading. The casts fix the stored type independently of the member's type.
        ar << static_cast<LONG>(4) << static_cast<int>(m_bShowLegend ? 1 : 0) << m_dMapSize << m_dMinSize
           << static_cast<int>(m_MapUnits);
        ar.WriteCount(static_cast<DWORD_PTR>(m_WellIDs.GetSize()));
        for (INT_PTR i = 0; i < m_WellIDs.GetSize(); ++i)
            ar << m_WellIDs[i];
        ar << m_strLayerName << m_strLayerPath << static_cast<DWORD>(m_Layers.size());
        for (const auto& layer : m_Layers)
            layer->Serialize(ar);
        ar << static_cast<int>(m_bStoreWellsDefault ? 1 : 0) << static_cast<int>(m_bDrawSmallerOnTop ? 1 : 0)
           << static_cast<LONG>(m_lTransparency);
        m_PostLocation.Serialize(ar);
        return;
    }
    LONG version = 0;
    int word = 0, units = 0;
    ar >> version >> word;
    m_bShowLegend = word == 1;
    ar >> m_dMapSize >> m_dMinSize >> units;
    m_MapUnits = static_cast<mpMapSizeUnits>(units);
    m_WellIDs.RemoveAll();
    const DWORD_PTR count = ar.ReadCount();
    for (DWORD_PTR i = 0; i < count; ++i) {
        CString id;
        ar >> id;
        m_WellIDs.Add(id);
    }
    DWORD layers = 0;
    ar >> m_strLayerName >> m_strLayerPath >> layers;
    // The present layers go before the stored ones are added, so loading into a factory in use
    // replaces its layers. Each new layer joins the list only once it has been read completely.
    DeleteLayerDefinitions();
    for (DWORD i = 0; i < layers; ++i) {
        auto layer = std::make_unique<CDrainageEllipseLayerDefinition>();
        layer->Serialize(ar);
        m_Layers.push_back(std::move(layer));
    }
    ar >> word;
    m_bStoreWellsDefault = word == 1;
    // Items that came with later versions get their default first, so an older archive does not
    // leave the previous state behind. A version 2 archive, for instance, ends after the
    // smaller-on-top word: transparency becomes 0 and the posting location is reset.
    m_bDrawSmallerOnTop = false;
    if (version >= 2) {
        ar >> word;
        m_bDrawSmallerOnTop = word == 1;
    }
    m_lTransparency = 0;
    if (version >= 3) {
        LONG transparency = 0;
        ar >> transparency;
        m_lTransparency = transparency;
    }
    m_PostLocation = CDrainageEllipsePostLocation();
    if (version >= 4)
        m_PostLocation.Serialize(ar);
}

// --- Computation -------------------------------------------------------------------------------

bool CDrainageEllipseFactory::UsesStrataledgerData() const
{
    using V = CDrainageEllipseVariant;
    // One zone or one parameter drawn from zone data is enough; Update then loads the zones, and
    // otherwise spares that work.
    for (const auto& layer : m_Layers) {
        if (layer->GetVariant(CDrainageEllipseLayerDefinition::kZone).IsType(V::vtStrataledgerZone))
            return true;
        // The loop counts from net thickness to orientation inclusive, so it relies on the
        // parameter constants between them being consecutive.
        for (int i = CDrainageEllipseLayerDefinition::kNetThickness; i <= CDrainageEllipseLayerDefinition::kOrientation; ++i)
            if (layer->GetVariant(i).IsType(V::vtStrataledgerAttribute))
                return true;
    }
    return false;
}

CString CDrainageEllipseFactory::WellFileFolder() const
{
    std::string layer = m_strLayerPath.str();
    // This test has to come before the backslashes are replaced. A stored "\Layers\Wells" would
    // otherwise look like an absolute path; here it becomes "Layers/Wells" below the project
    // folder. An empty path gives the project folder itself.
    if (!layer.empty() && layer.front() == '/')
        return m_strLayerPath; // the check-out folder, outside the project
    // Stored paths may use backslashes and start with one; they stay inside the project.
    std::replace(layer.begin(), layer.end(), '\\', '/');
    std::string folder = COVProjectInfo::Path().str();
    while (!layer.empty() && layer.front() == '/')
        layer.erase(0, 1);
    if (!layer.empty())
        folder += "/" + layer;
    return CString(folder.c_str());
}

// Returns the path of the well-id file, or "" when none could be written, and hands the table name
// back through the parameter. The two results are independent: Update needs only the table, so a
// missing file does not stop the computation.
CString CDrainageEllipseFactory::CreateWellFilter(CString& table)
{
    table.Empty();
    CORVDataFactory::CreateTemporaryTable(table);

    // This changes the member itself, not a local copy. Without the trailing separator
    // GetActualLayerName finds the last folder name rather than an empty string.
    if (!m_strLayerPath.IsEmpty() &&
        (m_strLayerPath[m_strLayerPath.GetLength() - 1] == '\\' || m_strLayerPath[m_strLayerPath.GetLength() - 1] == '/'))
        m_strLayerPath = m_strLayerPath.Left(m_strLayerPath.GetLength() - 1);

    // The table takes the ids themselves (values bound), so no id needs to survive a file.
    std::vector<CString> ids;
    std::string text;
    for (INT_PTR i = 0; i < m_WellIDs.GetSize(); ++i) {
        ids.push_back(m_WellIDs[i]);
        // The file holds one quoted id per line with inner quotes doubled, so the id A'1 is
        // written as 'A''1'. The table gets the unchanged id.
        CString quoted = m_WellIDs[i];
        quoted.Replace("'", "''");
        text += "'" + quoted.str() + "'\n";
    }
    if (!table.IsEmpty())
        CORVDataFactory::FillTemporaryTable(table, ids);

    // The check comes after the table is filled, so an unusable layer name costs only the file.
    if (!IsPlainFileName(m_strLayerName)) {
        CORVDataFactory::Report("the layer name \"" + m_strLayerName + "\" is not a plain file name");
        return CString();
    }
    const std::string name = m_strLayerName.str() + ".txt";
    const std::string folder = WellFileFolder().str();
    std::string path = folder + "/" + name;
    if (!folder.empty() && WriteAtomically(path, text))
        return CString(path.c_str());
    // Without write access to the layer's folder the file goes to the temporary folder.
    std::error_code error;
    const std::string temp = std::filesystem::temp_directory_path(error).string();
    // mkdtemp makes a new folder of its own, which lets the file keep its expected name without
    // colliding with another one in the shared temporary folder.
    std::string pattern = temp + "/" + m_strLayerName.str() + "-XXXXXX";
    if (char* made = mkdtemp(pattern.data())) {
        path = std::string(made) + "/" + name;
        if (WriteAtomically(path, text))
            return CString(path.c_str());
    }
    CORVDataFactory::Report(CString(("the well-id file " + name + " cannot be written").c_str()));
    return CString();
}

// Recomputes all layers from the database. Positions are transformed from the database's
// coordinate system to the display's; when display is null, the transform's target is not set
// here.
void CDrainageEllipseFactory::Update(const CTCoordSys* display)
{
    CTTransform transform;
    const CTCoordSys database = COVProjectInfo::DatabaseCoordinateSystem();
    transform.setSourceSystem(database);
    if (display)
        transform.setTargetSystem(*display);

    CDrainageEllipseDataHelper* helper = GetDataHelper(0);
    // Clearing comes before any query, so a layer that fails or is skipped below ends up empty
    // instead of showing old ellipses.
    DeleteWellObjects();

    // Declared ahead of the loop so that it outlives every recordset reading the table; the table
    // is dropped on each way out, exceptions included.
    TableGuard table;
    CreateWellFilter(table.name);

    if (UsesStrataledgerData()) {
        if (CDataInterface* zones = helper->GetDataInterface())
            zones->LoadZonesAndAttributes();
        helper->SetStrataledgerWellList(&m_WellIDs);
    }

    // Feet are assumed when the project offers no units object. The flag matters only for volume
    // units, where net thickness enters the area.
    bool depthInFeet = true;
    if (CORVUnitsObjectImpl* units = CORVDataInitializer::GetUnitsObject())
        depthInFeet = units->DepthProjectIsFeet();

    for (const auto& layer : m_Layers) {
        if (table.name.IsEmpty())
            break;
        CORVDrainageRequest request;
        // A layer without a usable request, statement or recordset is passed over, and the
        // remaining layers still run.
        if (!helper->BuildRequest(*layer, table.name, request))
            continue;
        const CString sql = CORVDataFactory::FormatDrainageSQL(request);
        if (sql.IsEmpty())
            continue;
        std::unique_ptr<CRecordset> rs(CORVDataFactory::CreateDynamicRecordset(0, sql, 4, "", "", ""));
        if (!rs)
            continue;
        const CString unit = layer->GetVariant(CDrainageEllipseLayerDefinition::kUnits).GetValue();
        // The unit decides the whole calculation: a volume needs rock and fluid parameters to
        // become an area, while an area unit needs only its factor.
        const bool volume = helper->IsUnitAVolume(unit);
        const double factor = helper->GetUnitsConversion(unit);
        const CDrainageEllipseLimits& limits = layer->GetLimits();
        try {
            for (; !rs->IsEOF(); rs->MoveNext()) {
                if (rs->IsFieldNull(nullptr))
                    continue;
                // The positions are a contract with the query: 0 is the well id, 1 and 2 the
                // coordinates, 3 the value, 4 to 7 thickness, porosity, sw and bobg, 8 the ratio
                // and 9 the orientation. Column 2 goes to the transform before column 1.
                CString col[10];
                for (short i = 0; i < 10; ++i)
                    rs->GetFieldValue(i, col[i]);
                double thickness = 0, porosity = 0, sw = 0, bobg = 0;
                if (volume) {
                    // Columns 4 to 7 are required only for a volume. The emptiness tests must
                    // precede atof, which would turn an empty text into a plausible 0.
                    if (col[4].IsEmpty() || col[5].IsEmpty() || col[6].IsEmpty() || col[7].IsEmpty())
                        continue;
                    thickness = std::atof(col[4]);
                    porosity = std::atof(col[5]);
                    sw = std::atof(col[6]);
                    bobg = std::atof(col[7]);
                }
                if (col[3].IsEmpty() || col[8].IsEmpty() || col[9].IsEmpty())
                    continue;
                const double value = std::atof(col[3]);
                // The limits apply to the value as queried, before the unit factor.
                if (!limits.Passes(value))
                    continue;
                double area = 0.0;
                if (volume) {
                    // With factor 1000 and value 100 this is 100,000 barrels, or 561,458.3 cubic
                    // feet. At sw 0.25, porosity 0.2, thickness 50 feet and bobg 0.8 the divisor d
                    // is 6, which gives an area of about 93,576 square feet.
                    const double cubicFeet = factor * value * kCubicFeetPerBarrel;
                    // The volume is in cubic feet, so a thickness in metres has to become feet
                    // first; 10 m count as about 32.8 ft.
                    if (!depthInFeet)
                        thickness *= kFeetPerMeter;
                    const double d = (1.0 - sw) * porosity * thickness * bobg;
                    // Happens when a factor is zero, for example at sw = 1 or zero thickness; the
                    // row is skipped rather than divided by zero.
                    if (d == 0.0)
                        continue;
                    area = cubicFeet / d;
                } else {
                    area = factor * value;
                }
                if (area == 0.0)
                    continue;
                auto well = std::make_unique<CDrainageEllipseWell>(col[0]);
                well->SetOrientation(static_cast<float>(std::atof(col[9])));
                well->SetRatio(static_cast<float>(std::atof(col[8])));
                well->SetArea(area);
                // Orientation, ratio and area have to be set before this call, because the copies
                // take them over from this well. On a nonzero result the layer already holds the
                // copies and the original is discarded.
                if (AddWellAtPostingLocation(well.get(), layer.get(), transform))
                    continue; // replaced by its copies
                double x = 0, y = 0, z = 0;
                // forward returns 0 on success. Otherwise the well stays in the layer, is counted,
                // but is not drawn.
                if (transform.forward(std::atof(col[2]), std::atof(col[1]), 0.0, x, y, z) == 0)
                    well->SetLocation(x, y, 0.0);
                else
                    well->SetIsValid(false);
                layer->GetWells().push_back(std::move(well));
            }
        } catch (CDBException* e) {
            // Wells read before the error remain in the layer, and the loop goes on with the next
            // one. The exception arrives by pointer and must be released with Delete.
            CORVDataFactory::Report(e->m_strError);
            e->Delete();
        }
        rs->Close();
    }
    m_bUpdated = true;
}

// Places a well at its perforations instead of its ordinary location by adding one copy per usable
// perforation to the layer. It returns 1 when at least one copy was added and 0 when the caller
// should place the well itself: posting is off, data is missing, the well is not deviated or no
// perforation has a usable depth.
int CDrainageEllipseFactory::AddWellAtPostingLocation(const CDrainageEllipseWell* well,
                                                      CDrainageEllipseLayerDefinition* definition,
                                                      const CTTransform& transform)
{
    if (m_PostLocation.GetMode() == 0)
        return 0;
    std::unique_ptr<CORVHeaderAndBlobSet> header(CORVDataFactory::CreateWellAndBlobRecordset());
    if (!header)
        return 0;
    header->m_strFilter = "\"Well ID\" = " + CORVDataFactory::BindValue(well->GetWellID());
    if (!CORVDataFactory::OpenWellAndBlobRecordset(header.get(), 0, nullptr, 0) || header->IsEOF())
        return 0;
    CORVSurveyPts survey;
    if (!header->GetSurveyPts(survey, 0) || survey.GetSize() < 2 || !survey.IsDeviated())
        return 0;
    const double surfaceX = header->m_dSurfaceX, surfaceY = header->m_dSurfaceY;
    // A zero in either surface coordinate is taken as a missing location, from which no offset can
    // be reckoned.
    if (surfaceX == 0.0 || surfaceY == 0.0)
        return 0;
    const CTCoordSys database = COVProjectInfo::DatabaseCoordinateSystem();
    const CTLengthUnit depthUnit(GetProjectDepthUnit());

    // "<any>" as second text selects the statement that takes no second text, so perforations
    // match on the first text alone.
    const CString filter = m_PostLocation.GetSecondText() != "<any>"
                               ? CORVDataFactory::FormatSQL(2039, well->GetWellID(), m_PostLocation.GetFirstText(),
                                                            m_PostLocation.GetSecondText())
                               : CORVDataFactory::FormatSQL(2040, well->GetWellID(), m_PostLocation.GetFirstText());
    std::unique_ptr<CORVPerforationSet> perforations(CORVDataFactory::CreatePerforationRecordset());
    if (!perforations)
        return 0;
    perforations->m_strFilter = filter;
    if (!CORVDataFactory::OpenPerforationRecordset(perforations.get(), 0, nullptr, 0))
        return 0;
    int n = 0;
    for (; !perforations->IsEOF(); perforations->MoveNext()) {
        // atof yields 0 for an empty text, so an absent top depth and a zero one both fall back to
        // the base depth. A perforation with neither is skipped.
        double depth = std::atof(perforations->m_strTopDepth);
        if (depth == 0.0)
            depth = std::atof(perforations->m_strBaseDepth);
        if (depth == 0.0)
            continue;
        double tvd = 0, east = 0, north = 0;
        bool beyond = false;
        if (!survey.CalcDownHoleLocation(depth, tvd, east, north, beyond, false))
            continue;
        double p = 0, q = 0;
        // The survey gives north and east distances from the surface location. They are applied in
        // the database's system, with the project's depth unit, and only the result goes through
        // the display transform.
        database.offset(surfaceY, surfaceX, north, east, depthUnit, p, q);
        double x = 0, y = 0, z = 0;
        auto copy = std::make_unique<CDrainageEllipseWell>(*well);
        // Only stored copies use up a number, so the indexes run 0, 1, 2 without gaps even when
        // perforations are skipped. UpdateWellLocation finds a copy by this index.
        copy->SetWellID(well->GetWellID(), n);
        // A copy whose position does not transform is kept but not drawn.
        if (transform.forward(p, q, 0.0, x, y, z) == 0) {
            copy->SetLocation(x, y, depth);
        } else {
            // This copy keeps its untransformed database position, so it must stay marked invalid
            // to keep it off the map.
            copy->SetLocation(p, q, depth);
            copy->SetIsValid(false);
        }
        definition->GetWells().push_back(std::move(copy));
        ++n;
    }
    perforations->Close();
    survey.RemoveAll();
    return n == 0 ? 0 : 1;
}

// --- Drawing ---------------------------------------------------------------------------------------

int CDrainageEllipseFactory::CompareDrainageArea(const void* a, const void* b)
{
    // Sort order for qsort, largest area first, so smaller ellipses are drawn later and end on
    // top. For a = 500 and b = 200 the difference is -300 and the result -1, which puts a first.
    const double first = static_cast<const WellAndLayer*>(a)->well->GetArea();
    const double second = static_cast<const WellAndLayer*>(b)->well->GetArea();
    // The truncated difference, as a sign: no difference of large areas overflows an int.
    const double difference = std::trunc(second - first);
    return difference > 0.0 ? 1 : (difference < 0.0 ? -1 : 0);
}

// The caller provides room for count points in out; the same pointer is returned so the call can
// stand inside another call's arguments.
Gdiplus::PointF* CDrainageEllipseFactory::pointF(const POINT* points, Gdiplus::PointF* out, int count)
{
    for (int i = 0; i < count; ++i) {
        out[i].X = static_cast<Gdiplus::REAL>(points[i].x);
        out[i].Y = static_cast<Gdiplus::REAL>(points[i].y);
    }
    return out;
}

Gdiplus::RectF CDrainageEllipseFactory::rectF(const CRect& rect)
{
    // GDI+ wants a width and height in place of the right and bottom edges; a rectangle with
    // swapped edges therefore gives negative sizes.
    Gdiplus::RectF r;
    r.X = static_cast<Gdiplus::REAL>(rect.left);
    r.Y = static_cast<Gdiplus::REAL>(rect.top);
    r.Width = static_cast<Gdiplus::REAL>(rect.right - rect.left);
    r.Height = static_cast<Gdiplus::REAL>(rect.bottom - rect.top);
    return r;
}

std::unique_ptr<CDrainageEllipsePainter> CDrainageEllipseFactory::MakePainter(CDC& dc) const
{
    // The transparency is handed over here, so a change takes effect with the next painter, not
    // one already in use.
    return std::make_unique<CDrainageEllipsePainter>(dc, m_lTransparency);
}

void CDrainageEllipseFactory::DrawEllipse(CDrainageEllipsePainter& painter, const CDrainageEllipseWell& well,
                                          const CQuickTrans* trans, mpMapSizeUnits units, bool pageUnits) const
{
    // The area is pi * a * b with a = ratio * b, hence b = sqrt(area / (ratio * pi)). An area of
    // 31,416 with ratio 4 gives b = 50 and a = 200, so the ellipse is 100 wide and 400 high before
    // rotation. The ratio must be above zero.
    const double ratio = well.GetRatio();
    const double b = std::sqrt(well.GetArea() / (ratio * kPi));
    const double a = ratio * b;
    double width = 2.0 * b, height = 2.0 * a;
    // The sizes are feet; the display may use any length unit.
    const CTLengthUnit unit(units);
    // For a display in metres the factor is 0.3048, so 100 feet become 30.48. Units that are not
    // map lengths leave the sizes in feet.
    if (unit.isMapLength()) {
        const double perFoot = 0.3048 / unit.getMetersPerUnit();
        width *= perFoot;
        height *= perFoot;
    }
    const double u = width * 0.5, v = height * 0.5;
    const double x = well.GetX(), y = well.GetY();
    double x1, y1, x2, y2, cx, cy;
    // Two opposite corners and the centre are converted separately, so the device rectangle
    // follows the scale and axis directions of the transform.
    trans->WorldToDevice(x - u, y - v, x1, y1);
    trans->WorldToDevice(x + u, y + v, x2, y2);
    trans->WorldToDevice(x, y, cx, cy);
    CRect rect(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2));
    const POINT centre{static_cast<LONG>(cx), static_cast<LONG>(cy)};
    // Fractions of a degree are cut off, so 0.9 counts as 0 and takes the unrotated path.
    const int angle = static_cast<int>(well.GetOrientation());

    // Thirteen points describe a closed outline of four Bezier curves: a start point and three
    // more for each curve. With any other count the ellipse is drawn unrotated from its rectangle.
    POINT points[13];
    const bool rotated = angle != 0 && CreateRotatedEllipse(-angle, rect, points, 13, centre) == 13;
    painter.Ellipse(rect, rotated ? points : nullptr, pageUnits);
}

void CDrainageEllipseFactory::Draw(CDC* dc, const CQuickTrans* trans, bool displayOwned, mpMapSizeUnits units) const
{
    if (!m_bIsDrawing || !dc || !trans)
        return;
    // Layer order and size order exclude each other; with this setting the areas of all layers are
    // sorted together.
    if (m_bDrawSmallerOnTop) {
        DrawOrdered(dc, trans, displayOwned, units);
        return;
    }
    const std::unique_ptr<CDrainageEllipsePainter> painter = MakePainter(*dc);
    // The first layer is drawn last, so it ends on top.
    for (auto it = m_Layers.rbegin(); it != m_Layers.rend(); ++it) {
        const CDrainageEllipseLayerDefinition& layer = **it;
        painter->SetColor(layer.GetColor());
        for (const auto& well : layer.GetWells())
            if (well->IsValid())
                DrawEllipse(*painter, *well, trans, units, true);
    }
}

// Wraps the context's device handle for the length of the call and leaves the test of the
// transform to the other overload.
void CDrainageEllipseFactory::Draw(const CDrawContext& context, bool displayOwned) const
{
    if (!context.dc)
        return;
    CAttachedDC dc(context.dc);
    Draw(dc.Get(), context.trans, displayOwned, context.units);
}

void CDrainageEllipseFactory::DrawOverlay(const CDrawContext& context, bool draw) const
{
    if (!context.dc || !context.trans)
        return;
    CAttachedDC dc(context.dc);
    // The legend comes after the ellipses so that it covers them. It depends neither on draw nor
    // on m_bIsDrawing, so it can appear alone.
    if (draw)
        Draw(dc.Get(), context.trans, true, context.units);
    if (m_bShowLegend)
        DrawLegend(dc.Get(), context.trans);
}

void CDrainageEllipseFactory::DrawOrdered(CDC* dc, const CQuickTrans* trans, bool, mpMapSizeUnits units) const
{
    if (!m_bIsDrawing || !dc || !trans)
        return;
    const std::unique_ptr<CDrainageEllipsePainter> painter = MakePainter(*dc);
    const int n = GetRenderedEllipseCount();
    if (n == 0)
        return;
    std::vector<WellAndLayer> pairs;
    pairs.reserve(static_cast<size_t>(n));
    for (const auto& layer : m_Layers)
        for (const auto& well : layer->GetWells())
            pairs.push_back({well.get(), layer.get()});
    // qsort moves the pairs as raw bytes, so WellAndLayer must stay a plain struct of pointers.
    std::qsort(pairs.data(), pairs.size(), sizeof(WellAndLayer), CompareDrainageArea);
    for (const WellAndLayer& pair : pairs) {
        // Neighbours in size order may belong to different layers, so the colour is set for each
        // well rather than once per layer.
        painter->SetColor(pair.layer->GetColor());
        if (pair.well->IsValid())
            DrawEllipse(*painter, *pair.well, trans, units, false);
    }
}

namespace {

// The text height of a context's attribute context, at least 16.
int LegendTextHeight(CDC* dc)
{
    TEXTMETRIC metrics;
    // A failed query counts as height 0 and so ends at the minimum of 16, which keeps the legend's
    // spacing above zero.
    int h = dc->GetTextMetrics(&metrics) ? static_cast<int>(metrics.tmHeight) : 0;
    return h < 16 ? 16 : h;
}

} // namespace

// The entries are first recorded in a metafile, because the frame behind them needs their total
// extent. Then the frame is drawn and the recording played over it.
void CDrainageEllipseFactory::DrawLegend(CDC* dc, const CQuickTrans* trans) const
{
    if (!dc || !trans || m_Layers.empty())
        return;
    CMetaFileDC metafile;
    if (!metafile.CreateEnhanced(dc, nullptr, nullptr, nullptr))
        return;
    // Text measurements in the recording come from the target context, so the entries are laid out
    // with its font height.
    metafile.SetAttribDC(dc->GetSafeHdc());
    metafile.SetBkMode(TRANSPARENT);
    // Shared by all entries: each call draws at y and moves it on for the next.
    int y = 0;
    for (const auto& layer : m_Layers)
        DrawLegendEllipse(&metafile, *layer, y);
    metafile.ReleaseAttribDC();
    HENHMETAFILE recorded = metafile.CloseEnhanced();
    if (!recorded)
        return;
    const int h = LegendTextHeight(dc);
    ENHMETAHEADER header{};
    GetEnhMetaFileHeader(recorded, sizeof(header), &header);
    CRect rect(header.rclBounds.left, header.rclBounds.top, header.rclBounds.right, header.rclBounds.bottom);
    // The header gives the bounds in device units, while Rectangle and PlayMetaFile take logical
    // ones.
    dc->DPtoLP(&rect);
    double x1, x2, y1, y2;
    trans->GetDeviceRect(x1, x2, y1, y2);
    rect.OffsetRect(0, static_cast<int>(std::lround(y1)));
    // The legend is shifted by two text heights and the frame grows by one on every side. At h =
    // 16 the shift is 32 and the margin 16.
    rect.OffsetRect(2 * h, -2 * h);
    CRect frame = rect;
    frame.InflateRect(h, h);
    CBrush* oldBrush = static_cast<CBrush*>(dc->SelectObject(CBrush::FromHandle(
        static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)))));
    dc->Rectangle(&frame);
    dc->SelectObject(oldBrush);
    dc->PlayMetaFile(recorded, &rect);
    // After CloseEnhanced the recording belongs to this method and has to be deleted once it has
    // been played.
    DeleteEnhMetaFile(recorded);
}

void CDrainageEllipseFactory::DrawLegendEllipse(CDC* dc, const CDrainageEllipseLayerDefinition& definition,
                                                int& y) const
{
    using V = CDrainageEllipseVariant;
    using D = CDrainageEllipseLayerDefinition;
    CBrush brush(definition.GetColor());
    CBrush* oldBrush = dc->SelectObject(&brush);
    dc->BeginPath();
    const CSize window = dc->GetWindowExt();
    const CSize viewport = dc->GetViewportExt();
    // s is 1 when the window and viewport heights have the same sign and -1 when they differ, that
    // is when the vertical axis is flipped. It turns the offsets from y around accordingly.
    const int sw = window.cy < 0 ? -1 : 1, sv = viewport.cy < 0 ? -1 : 1;
    const int s = sw / sv;
    const int h = LegendTextHeight(dc);
    // With h = 16, y = 0 and s = 1 the centre is (8, -8) and the rectangle runs from 4 to 12
    // across and -16 to 0 down. The text starts at (24, -16), and the next entry begins at y =
    // -24.
    const int c = y - (h * s) / 2;
    const CRect rect(h / 2 - h / 4, c - h / 2, h / 2 + h / 4, c + h / 2);
    POINT points[13];
    CreateRotatedEllipse(135, rect, points, 13, POINT{h / 2, c});
    dc->PolyBezier(points, 13);
    dc->EndPath();
    dc->StrokeAndFillPath();

    // The caption follows the source of the value: a database stream is shown "on" its zone, a
    // zone-data attribute "from" its zone, and anything else as a user-defined number with its
    // unit.
    const V& value = definition.GetVariant(D::kValue);
    CString text;
    if (value.IsType(V::vtDatabase))
        text.Format("%s on %s", value.GetValue(), definition.GetVariant(D::kZone).GetValue());
    else if (value.IsType(V::vtStrataledgerAttribute))
        text.Format("%s from %s", value.GetValue(), definition.GetVariant(D::kZone).GetValue());
    else
        text.Format("User Defined %s %s", value.GetValue(), definition.GetVariant(D::kUnits).GetValue());
    dc->TextOut(h / 2 + h, y - h * s, text);
    y -= h / 2 + h;
    // The local brush is destroyed on return and must not still be selected in the context then.
    dc->SelectObject(oldBrush);
}
