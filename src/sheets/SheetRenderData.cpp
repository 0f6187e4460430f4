// 3D render data of a sheet: geometry type, colours and spectrum from the render descriptions,
// vertices and parts from the records.
#include "sheets/Sheet.h"

#include "platform/mapobjects/MoDrivers.h"
#include "sheets/IVRenderData.h"
#include "sheets/MoRecordsetEx.h"
#include "sheets/MoShapeExt.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/Node.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/SymbolDesc.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableXchg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Builds the arrays from which a 3D view draws a sheet. FillIVRenderData runs the steps in a fixed
// order: geometry type, symbol data, vertices, colours. Each step reads what the earlier ones left
// in SIVRenderData. Vertices, part counts and the spectrum gather in work lists shared by the
// whole process and are copied to the caller's structure near the end. Whether a spectrum exists
// steers the steps between: with one, the symbol step sets no single colour and the last step
// looks colours up by elevation.
constexpr DWORD kWellPointType = MakeEntityTypeKey(2000, 10);
constexpr DWORD kContourType = MakeEntityTypeKey(20, 200);
constexpr DWORD kColouredAreaType = MakeEntityTypeKey(20, 110);
constexpr DWORD kColouredAreaType2 = MakeEntityTypeKey(20, 113);
constexpr DWORD kAnnotationClass = 2500;
constexpr DWORD kAnnotationType = MakeEntityTypeKey(10, 101);
// Marks a well depth field that holds no value. The test against it is exact, so it has to stay
// the same double that the field delivers.
constexpr double kUnsetDepth = 3.4028234663852886e38;

// The work lists of a build. Render data is built for one sheet at a time on the interface
// thread, so one set serves the process.
struct WorkLists
{
    std::vector<float> vertices;
    std::vector<int32_t> partCounts;
    std::optional<CSpectrum> spectrum; // exists only for the types coloured by value
};

WorkLists& Work()
{
    static WorkLists lists;
    return lists;
}

// Hands the list over as a new[] array that the receiver must free with delete[]. An empty list
// gives nullptr, not an array of length zero. The list is empty afterwards, so a caller that needs
// its size must read it first.
template <class T>
T* DetachArray(std::vector<T>& list)
{
    if (list.empty())
        return nullptr;
    T* array = new T[list.size()];
    std::copy(list.begin(), list.end(), array);
    list.clear();
    return array;
}

// Dereferences the work spectrum without a test, so callers check that it exists first. A
// description without spectrum attributes adds nothing, and null entries are passed over.
void AppendSpectrum(const CSymbolDesc& desc)
{
    const CSpectrumAttributes* spectrum = desc.GetSpectrumAttributes();
    if (!spectrum)
        return;
    for (int i = 0; i < spectrum->GetDatumCount(); ++i)
        if (const CSpectrumDatum* datum = spectrum->GetDatumAt(i))
            Work().spectrum->Append(datum->GetValue(), datum->GetColor());
}

// Picks one colour for a symbol that may be made of several point symbols: the centre one counts
// first, then the last, then the first. A symbol with none of them, or of a type not listed below,
// gives 0.
COLORREF PointSymbolColor(const CEntitySymDesc& symbol)
{
    const CPtSymDesc* point = symbol.GetCenterPtSymDesc();
    if (!point)
        point = symbol.GetLastPtSymDesc();
    if (!point)
        point = symbol.GetFirstPtSymDesc();
    if (!point)
        return 0;
    switch (point->GetType()) {
    case mpPtSymMarker: {
        // A marker takes its colour from its line description; the casts here rely on GetType
        // naming the real class.
        const CLineDesc* line = static_cast<const CMarkerDesc*>(point)->GetLineDesc();
        return line ? line->GetColor() : 0;
    }
    case mpPtSymTrueType:
        return static_cast<const CTTFSymDesc*>(point)->GetColor();
    case mpPtSymLibrary:
        return static_cast<const CPtSymLibrary*>(point)->GetReplacementColor();
    default:
        return 0;
    }
}

// An elevation as the 3D view takes it: both "no value" markers become the blank.
float Elevation(double z, SIVRenderData* data)
{
    // Both markers are compared as doubles, before the narrowing to float. The flag is only ever
    // raised here, so one missing value among many elevations is enough to leave it set.
    if (z == static_cast<double>(kIVBlank) || z == DBL_MAX) {
        data->missingValues = 1;
        return kIVBlank;
    }
    return static_cast<float>(z);
}

// Each vertex takes three floats in the order x, y, z. Other code relies on this: the vertex count
// is the list size divided by 3, and the elevation of vertex i stands at i * 3 + 2.
void AppendVertex(double x, double y, float z)
{
    std::vector<float>& vertices = Work().vertices;
    vertices.push_back(static_cast<float>(x));
    vertices.push_back(static_cast<float>(y));
    vertices.push_back(z);
}

} // namespace

// Puts a new spectrum in place of an existing one, so entries gathered earlier are lost. From here
// on the symbol step treats the sheet as coloured by value.
void CSheet::ResetIVSpectrum()
{
    Work().spectrum.emplace();
    Work().spectrum->Reset(100);
}

// With withEntries false the mere existence of the spectrum is enough; with true it must also hold
// at least one entry.
bool CSheet::HasIVSpectrum(bool withEntries)
{
    return Work().spectrum && (!withEntries || !Work().spectrum->IsEmpty());
}

// Does nothing unless ResetIVSpectrum has made a spectrum before, which is the guard
// AppendSpectrum itself lacks.
void CSheet::AppendIVSpectrum(const CSymbolDesc& desc)
{
    if (Work().spectrum)
        AppendSpectrum(desc);
}

void CSheet::FillIVRenderData(SIVRenderData* data)
{
    if (!m_pEntityDesc || !data)
        return;
    // A spectrum left by the previous sheet would make this one look coloured by value, so it goes
    // before the type step, which makes a new one where needed.
    Work().spectrum.reset();
    DetermineIVGeometryType(data);
    if (data->geometryType == 0)
        return;
    FillIVSymbolData(data);
    // A caller may bring its own vertices; the records are read only when there are none yet.
    if (data->vertexCount == 0)
        FillIVGeometry(data, nullptr);
    // The colour step sizes its arrays by vertices and parts, so without vertices there is nothing
    // to colour.
    if (data->vertexCount == 0)
        return;
    FillIVColors(data);
}

void CSheet::DetermineIVGeometryType(SIVRenderData* data)
{
    if (!m_pEntityDesc || !data)
        return;
    const DWORD key = m_pEntityDesc->GetTypeKey();
    // The upper 16 bits of the key are compared with the class, so every type of class 2500 is
    // refused, together with the single type 10/101. Type 0 makes FillIVRenderData stop.
    if (key == kAnnotationType || (key >> 16) == kAnnotationClass) {
        data->geometryType = 0;
        return;
    }
    const int zType = m_pEntityDesc->GetZType();
    // Z type 0 makes a sheet flat, and so does Z type 6 except for well points, which get their
    // elevations from two depth fields.
    data->flatFlag = (zType == 0 || (zType == 6 && key != kWellPointType)) ? 1 : 0;
    switch (m_pEntityDesc->GetGeometryType()) {
    case 0:
        // A well point is drawn as a line from top to bottom, hence type 2 although its records
        // hold points.
        data->geometryType = key == kWellPointType ? 2 : 1;
        break;
    case 1:
        data->geometryType = key == kContourType ? 6 : 2;
        break;
    case 2:
    case 3:
    case 8:
        if (key == kColouredAreaType) {
            ResetIVSpectrum();
            // When the caller already supplied vertices, the geometry type it set is kept, which
            // is how a type such as 4 reaches the later steps. Only the spectrum is started
            // afresh.
            if (data->vertexCount == 0) {
                data->geometryType = 5;
                data->flatFlag = 1;
            }
        } else if (key == kColouredAreaType2) {
            ResetIVSpectrum();
            data->geometryType = 7;
            data->flatFlag = 1;
        } else {
            data->geometryType = 3;
        }
        break;
    default:
        data->geometryType = 0;
        break;
    }
}

void CSheet::FillIVSymbolData(SIVRenderData* data)
{
    if (!m_pEntityDesc || !data)
        return;
    const DWORD key = m_pEntityDesc->GetTypeKey();
    // Decides whether the colour comes from the line part of a symbol or from its point part. It
    // is read once, so the geometry type must be final before this call.
    const bool lineLike = data->geometryType == 2 || data->geometryType == 3 || data->geometryType == 4;
    for (int i = 0; i < m_pEntityDesc->GetRenderDescCount(); ++i) {
        const CSymbolDesc* desc = m_pEntityDesc->GetRenderDesc(i);
        // The default description counts even when it is disabled; all others must be enabled.
        if (!desc || (!desc->IsEnabled() && desc->GetType() != mpRenderDefault))
            continue;
        switch (desc->GetType()) {
        case mpRenderDefault: {
            // With a spectrum the colours depend on elevation, so the default symbol's single
            // colour is not used.
            if (!Work().spectrum) {
                // Type 6 gets one fixed colour here, which FillIVColors replaces with a colour for
                // each part once there are vertices.
                if (data->geometryType == 6) {
                    SetOneColor(data, 255);
                    break;
                }
                const CEntitySymDesc* symbol = static_cast<const CRenderDefault*>(desc)->GetDefaultSymbol();
                COLORREF colour = 0;
                // Well points have geometry type 2 and would pass as line-like, but their symbol
                // is a point symbol, so the key is tested as well.
                if (key != kWellPointType && lineLike) {
                    const CLineDesc* line = symbol ? symbol->GetLineDesc() : nullptr;
                    colour = line ? line->GetColor() : 0;
                } else if (symbol) {
                    colour = PointSymbolColor(*symbol);
                }
                SetOneColor(data, CSpectrum::ToRGBA(colour));
            }
            if (desc->GetSpectrumFlag() && Work().spectrum) {
                DropColors(data);
                AppendSpectrum(*desc);
            }
            break;
        }
        case mpRenderContour: {
            const auto* contour = static_cast<const CRenderContour*>(desc);
            data->regularColor = CSpectrum::ToRGBA(contour->GetRegularColor());
            data->indexColor = CSpectrum::ToRGBA(contour->GetIndexColor());
            // The two index values are only stored here; FillIVColors uses them to tell index
            // contours from regular ones.
            data->indexMinZ = static_cast<float>(contour->GetIndexMinZ());
            data->indexInterval = static_cast<float>(contour->GetIndexDeltaZ());
            if (contour->UsesSpectrum() && Work().spectrum) {
                DropColors(data);
                AppendSpectrum(*desc);
            }
            break;
        }
        case 6:
        case 15:
            // Both types are read through the same class, and their line colour counts only for
            // line-like geometry without a spectrum.
            if (!Work().spectrum && lineLike) {
                const CLineDesc* line = static_cast<const CRenderFault*>(desc)->GetLineDesc();
                SetOneColor(data, CSpectrum::ToRGBA(line ? line->GetColor() : 0));
            }
            break;
        default:
            break;
        }
    }
}

void CSheet::FillIVGeometry(SIVRenderData* data, CMoRecordsetEx* records)
{
    if (!m_pEntityDesc || !data)
        return;
    // Owns the record set only when it is made here; one passed in by the caller is used but not
    // freed.
    std::unique_ptr<CMoRecordsetEx> made;
    if (!records) {
        made.reset(GetNewRecordSet(""));
        records = made.get();
    }
    if (!records || !records->m_lpDispatch)
        return;
    const short shapeType = static_cast<short>(ShapeTypeOfGeometry(m_pEntityDesc->GetGeometryType()));
    CMoShapeExt wrapper;
    // One wrapper serves all records: each shape is attached to it in turn and detached again at
    // the end of the pass.
    if (!CreateMOShape(wrapper, shapeType, 0))
        return;

    CEntityMgr entities(1);
    CNode scratch(&CEntityMgr::m_BaseNodeTable, m_pEntityDesc->GetNodeTableDesc());
    const DWORD key = m_pEntityDesc->GetTypeKey();
    const int zType = m_pEntityDesc->GetZType();
    const CString zName = zType == 1 ? m_pEntityDesc->GetZName(1) : CString();
    double z = DBL_MAX;
    double top = 0.0;
    double bottom = 0.0;

    // The lists are shared by all builds, so leftovers would end up in front of this sheet's
    // vertices and shift every part.
    Work().vertices.clear();
    Work().vertices.reserve(400 * 3);
    Work().partCounts.clear();
    Work().partCounts.reserve(100);

    // An exception ends the walk, but the vertices and parts gathered up to then are still handed
    // over below.
    try {
        records->MoveFirst();
        for (; !records->GetEOF(); records->MoveNext()) {
            IDispatch* shape = nullptr;
            records->GetValue("SHAPE", shape);
            if (!shape)
                continue;
            // Takes over the reference that GetValue delivered, so the shape is released on every
            // way out of this pass, including the skips that follow.
            COleDispatchDriver holder(shape, TRUE);
            if (IsHiddenRecord(*records))
                continue;
            if (!wrapper.Attach(shape, FALSE))
                continue;

            // The entity serves only as a typed row for this record: the fields are exchanged into
            // it, the needed values are copied to locals, and it is dropped before the shape is
            // read.
            std::unique_ptr<CEntity> entity(entities.NewEntity(m_pEntityDesc));
            bool partial = false;
            long recordId = 0;
            if (entity && entity->GetTableXchg()) {
                CTableXchg* row = entity->GetTableXchg();
                if (CMoFields* fields = records->GetFieldsEx())
                    ExchangeFields(*fields, row, 0);
                row->GetFieldData("IsPartial", partial);
                if (m_SheetType == 1 || m_SheetType == 8)
                    records->GetValue("FeatureId", recordId);
                else
                    row->GetFieldData("UniqueId", recordId);
                if (key == kWellPointType) {
                    row->GetFieldData("Datum Elevation", top);
                    row->GetFieldData("Total Depth Subsea", bottom);
                    // Top must be settled before bottom, because an unset bottom is derived from
                    // it. With both unset, top becomes 0 and bottom 4.44e-16.
                    if (top == kUnsetDepth)
                        top = 0.0;
                    if (bottom == kUnsetDepth)
                        bottom = top + 4.440892098500626e-16;
                } else if (zType == 1) {
                    row->GetFieldData(zName, z);
                }
            }
            entity.reset();
            if (data->geometryType == 4) {
                long row = 0;
                long column = 0;
                records->GetValue("GridRow", row);
                records->GetValue("GridCol", column);
                data->rowCount = static_cast<int32_t>(row);
                data->columnCount = static_cast<int32_t>(column);
            }
            FillIVShapeData(shape, shapeType, partial, recordId, &scratch, z, top, bottom, data);
            // Lets go of the shape before holder releases it, so the wrapper does not keep a
            // pointer to it into the next pass.
            if (wrapper.GetWrapper())
                (void)wrapper.GetWrapper()->DetachDispatch();
        }
    } catch (CException* e) {
        e->Delete();
    }
    ReleaseMOShape(wrapper, shapeType);

    std::vector<float>& vertices = Work().vertices;
    if (!vertices.empty()) {
        // The size has to be read before DetachArray empties the list. For example, 12 floats make
        // 4 vertices.
        data->vertexCount = static_cast<int32_t>(vertices.size() / 3);
        data->vertices = DetachArray(vertices);
    }
    std::vector<int32_t>& parts = Work().partCounts;
    if (!parts.empty()) {
        data->partCount = static_cast<int32_t>(parts.size());
        data->partCounts = DetachArray(parts);
    }
}

// Appends one shape to the work lists and returns the number of vertices it read, or 1 for a point
// shape. Lines and polygons add one part count per part, a well point adds a part of 2, and other
// points add none.
long CSheet::FillIVShapeData(IDispatch* shape, short shapeType, bool partial, long, CNode*, double z, double top,
                             double bottom, SIVRenderData* data)
{
    if (!shape || !data || !m_pEntityDesc)
        return 0;
    const bool tested = m_bHasZ || m_nZType == 1;
    const auto elevation = [&](double shapeZ) -> float {
        // The shape's own elevation goes first, then the value from the row, then the blank. In
        // the last case missingValues is not raised, as the sheet has no elevations that could be
        // missing.
        const double value = m_bHasZ ? shapeZ : m_nZType == 1 ? z : static_cast<double>(kIVBlank);
        return tested ? Elevation(value, data) : static_cast<float>(value);
    };
    const DWORD key = m_pEntityDesc->GetTypeKey();

    if (shapeType == 21) {
        CMoPoint point(shape, FALSE);
        const double x = point.GetX();
        const double y = point.GetY();
        if (key == kWellPointType) {
            const float topZ = Elevation(top, data);
            const float bottomZ = Elevation(bottom, data);
            Work().partCounts.push_back(2);
            AppendVertex(x, y, topZ);
            AppendVertex(x, y, bottomZ);
            return 1;
        }
        AppendVertex(x, y, elevation(point.GetZ()));
        return 1;
    }
    if (shapeType != 22 && shapeType != 23)
        return 0;

    LPDISPATCH partsDispatch = nullptr;
    if (shapeType == 22)
        partsDispatch = CMoLine(shape, FALSE).GetParts();
    else
        partsDispatch = CMoPolygon(shape, FALSE).GetParts();
    // The parts object is a reference of its own and is released here, while the shape was only
    // borrowed.
    CMoParts parts(partsDispatch, TRUE);
    if (!parts.m_lpDispatch)
        return 0;
    // Polygon parts are closed by repeating their first vertex, unless the record is marked
    // partial; those stay open like lines.
    const bool closeRing = shapeType == 23 && !partial;
    long counted = 0;
    const long partCount = parts.GetCount();
    for (long p = 0; p < partCount; ++p) {
        CMoPoints vertices(parts.Item(COleVariant(p)), TRUE);
        const long n = vertices.m_lpDispatch ? vertices.GetCount() : 0;
        // The closing vertex is part of the count: a ring of 4 stored vertices is entered as 5.
        // The return value leaves it out and counts 4.
        Work().partCounts.push_back(static_cast<int32_t>(n + (closeRing ? 1 : 0)));
        float firstZ = 0.0f;
        double firstX = 0.0, firstY = 0.0;
        for (long k = 0; k < n; ++k) {
            CMoPoint vertex(vertices.Item(COleVariant(k)), TRUE);
            const float vz = elevation(vertex.GetZ());
            if (k == 0) {
                firstX = vertex.GetX();
                firstY = vertex.GetY();
                firstZ = vz;
            }
            AppendVertex(vertex.GetX(), vertex.GetY(), vz);
            ++counted;
        }
        if (closeRing && n > 0)
            AppendVertex(firstX, firstY, firstZ);
    }
    return counted;
}

// Must run after the vertices and part counts are in place, as it reads elevations from the
// finished arrays. Types not listed keep the colours set in the symbol step.
void CSheet::FillIVColors(SIVRenderData* data)
{
    if (!data)
        return;
    switch (data->geometryType) {
    case 4:
        if (Work().spectrum && !Work().spectrum->IsEmpty()) {
            delete[] data->colors;
            data->colorCount = data->vertexCount;
            data->colors = new DWORD[static_cast<size_t>(std::max(data->vertexCount, 0))];
            // One colour per vertex, looked up by its elevation: vertex 2 takes the float at index
            // 8.
            for (int32_t i = 0; i < data->vertexCount; ++i)
                data->colors[i] = Work().spectrum->LookupColor(data->vertices[i * 3 + 2]);
            const std::vector<USpectrumData>& entries = Work().spectrum->GetEntries();
            data->spectrumCount = static_cast<int32_t>(entries.size());
            data->spectrum = new USpectrumData[entries.size()];
            std::copy(entries.begin(), entries.end(), data->spectrum);
            // The entries have been copied to the caller's structure, so the work spectrum is
            // finished with.
            Work().spectrum.reset();
        }
        break;
    case 5:
    case 7:
    case 6: {
        delete[] data->colors;
        data->colorCount = data->partCount;
        data->colors = new DWORD[static_cast<size_t>(std::max(data->partCount, 0))]{};
        long first = 0;
        for (int32_t part = 0; part < data->partCount; ++part) {
            const int32_t count = data->partCounts[part];
            // The first vertex of a part stands for the whole part. With part counts 5 and 4, the
            // second part starts at vertex 5 and its elevation is float 17. As a reference, it
            // also lets the code below change the array.
            float& partZ = data->vertices[first * 3 + 2];
            if (data->geometryType == 6) {
                const float r = std::fmod(partZ - data->indexMinZ, data->indexInterval);
                // An index contour lies a whole number of intervals from the minimum. With minimum
                // 0 and interval 10, elevation 30 leaves 0 and takes the index colour, while 25
                // leaves 5 and takes the regular one. The negative count marks the part as an
                // index contour.
                if (r == 0.0f) {
                    data->colors[part] = data->indexColor;
                    data->partCounts[part] = -count;
                } else {
                    data->colors[part] = data->regularColor;
                }
            } else {
                // Copied first, because the next line overwrites the element that partZ refers to,
                // and the lookup still needs the old elevation.
                const float value = partZ;
                partZ = kIVBlank;
                // Without spectrum entries a part has no colour to take: it stays 0.
                if (Work().spectrum && !Work().spectrum->IsEmpty())
                    data->colors[part] = Work().spectrum->LookupColor(value);
            }
            // Uses the count read before it may have been negated; with the negative value the
            // next part would be sought in the wrong place.
            first += count;
        }
        break;
    }
    default:
        break;
    }
}
