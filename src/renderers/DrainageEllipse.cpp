/*
 * Copies, filters and archives the settings of an ellipse layer. A layer definition stores itself
 * by calling Serialize on its variants, its limits and, if wanted, its wells, in a fixed order
 * that reading repeats step by step. Nothing in the stream marks where a field begins, so both
 * branches of a Serialize must change together. The definition owns its wells and copies them one
 * by one, so two definitions share none.
 */
#include "renderers/DrainageEllipse.h"

#include "platform/mfc/Archive.h"

// The schema number is 1 for these classes; a changed layout is told apart by the LONG that some
// Serialize methods write first, as the well does.
IMPLEMENT_SERIAL(CDrainageEllipseVariant, CObject, 1)
IMPLEMENT_SERIAL(CDrainageEllipseLimits, CObject, 1)
IMPLEMENT_SERIAL(CDrainageEllipseWell, CObject, 1)
IMPLEMENT_SERIAL(CDrainageEllipsePostLocation, CObject, 1)
IMPLEMENT_SERIAL(CDrainageEllipseLayerDefinition, CObject, 1)

// --- Variant ---------------------------------------------------------------------------------

bool CDrainageEllipseVariant::IsNumeric() const
{
    // Position is not looked at, so "1-2" counts as numeric here; IsPlainNumber in the data helper
    // adds the parse that rejects it.
    int minus = 0, points = 0;
    for (int i = 0; i < m_strValue.GetLength(); ++i) {
        const char c = m_strValue[i];
        if (c == '-')
            ++minus;
        else if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            return false;
    }
    return minus <= 1 && points <= 1;
}

void CDrainageEllipseVariant::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strValue << static_cast<BYTE>(m_Type);
    } else {
        // The type takes one byte in the stream, so it is read through a BYTE and then cast.
        BYTE type = 0;
        ar >> m_strValue >> type;
        m_Type = static_cast<eVarientType>(type);
    }
}

// --- Limits ----------------------------------------------------------------------------------

CDrainageEllipseLimits::CDrainageEllipseLimits()
{
    // In the order of Parameter: porosity starts at 0.2, water saturation at 0.4, BoBg and ratio
    // at 1. The use flags start at 0, so these numbers stay unused until SetDefault turns them on.
    const double defaults[kParameterCount] = {0.0, 0.2, 0.4, 1.0, 1.0, 0.0};
    for (int i = 0; i < kParameterCount; ++i) {
        m_Defaults[i] = defaults[i];
        m_UseDefault[i] = 0;
    }
}

CDrainageEllipseLimits& CDrainageEllipseLimits::operator=(const CDrainageEllipseLimits& other)
{
    m_dMinimum = other.m_dMinimum;
    m_dMaximum = other.m_dMaximum;
    m_nEnabled = other.m_nEnabled;
    for (int i = 0; i < kParameterCount; ++i) {
        m_Defaults[i] = other.m_Defaults[i];
        m_UseDefault[i] = other.m_UseDefault[i];
    }
    return *this;
}

bool CDrainageEllipseLimits::Passes(double value) const
{
    if (!m_nEnabled)
        return true;
    // With a minimum of 10 and a maximum of 0, 5 fails while 10 and 1000 pass. With a minimum of 0
    // even -5 passes, since 0 means no bound.
    if (m_dMinimum != 0.0 && value < m_dMinimum)
        return false;
    if (m_dMaximum != 0.0 && value > m_dMaximum)
        return false;
    return true;
}

void CDrainageEllipseLimits::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(1) << m_dMinimum << m_dMaximum << m_nEnabled;
        // Each default is followed by its flag, six pairs in Parameter order; a change of
        // kParameterCount changes the layout.
        for (int i = 0; i < kParameterCount; ++i)
            ar << m_Defaults[i] << m_UseDefault[i];
    } else {
        LONG version = 0;
        ar >> version >> m_dMinimum >> m_dMaximum >> m_nEnabled;
        for (int i = 0; i < kParameterCount; ++i)
            ar >> m_Defaults[i] >> m_UseDefault[i];
    }
}

// --- Well ------------------------------------------------------------------------------------

void CDrainageEllipseWell::Init()
{
    // Leaves the well ID and the area alone, so the constructor that takes an ID can call this
    // after setting it.
    m_nValid = 1;
    m_dX = m_dY = m_dZ = 0.0;
    m_nIndex = 0;
    m_fOrientation = 0.0f;
    m_fRatio = 0.0f;
}

CDrainageEllipseWell& CDrainageEllipseWell::operator=(const CDrainageEllipseWell& other)
{
    m_dX = other.m_dX;
    m_dY = other.m_dY;
    m_dZ = other.m_dZ;
    m_nIndex = other.m_nIndex;
    m_strWellID = other.m_strWellID;
    m_nValid = other.m_nValid;
    m_dArea = other.m_dArea;
    m_fOrientation = other.m_fOrientation;
    m_fRatio = other.m_fRatio;
    return *this;
}

void CDrainageEllipseWell::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(2) << m_dX << m_dY << m_strWellID << m_nValid << m_fOrientation << m_fRatio << m_dArea
           << m_dZ << m_nIndex;
    } else {
        LONG version = 0;
        ar >> version >> m_dX >> m_dY >> m_strWellID >> m_nValid >> m_fOrientation >> m_fRatio >> m_dArea;
        // A record below version 2 ends after the area. Depth and index are cleared first, then
        // read only when present; reading them regardless would eat the start of the next record.
        m_dZ = 0.0;
        m_nIndex = 0;
        if (version >= 2)
            ar >> m_dZ >> m_nIndex;
    }
}

// --- Posting location ------------------------------------------------------------------------

void CDrainageEllipsePostLocation::Serialize(CArchive& ar)
{
    // No version number is written here, so the three fields and their order are the whole format.
    if (ar.IsStoring())
        ar << m_nMode << m_strFirst << m_strSecond;
    else
        ar >> m_nMode >> m_strFirst >> m_strSecond;
}

// --- Layer definition ------------------------------------------------------------------------

CDrainageEllipseLayerDefinition::CDrainageEllipseLayerDefinition(const CDrainageEllipseLayerDefinition& other)
    : CObject()
{
    *this = other;
}

CDrainageEllipseLayerDefinition& CDrainageEllipseLayerDefinition::operator=(const CDrainageEllipseLayerDefinition& other)
{
    // Without this test a self-assignment would empty the wells below before copying them.
    if (this == &other)
        return *this;
    for (int i = 0; i < kVariantCount; ++i)
        m_Variants[i] = other.m_Variants[i];
    m_Color = other.m_Color;
    m_Limits = other.m_Limits;
    m_nStoreWells = other.m_nStoreWells;
    DeleteWells();
    m_Wells.reserve(other.m_Wells.size());
    // Each well is dereferenced, so the list must hold no null entries.
    for (const auto& well : other.m_Wells)
        m_Wells.push_back(std::make_unique<CDrainageEllipseWell>(*well));
    return *this;
}

CDrainageEllipseLayerDefinition::~CDrainageEllipseLayerDefinition()
{
    DeleteWells();
}

void CDrainageEllipseLayerDefinition::DeleteWells()
{
    m_Wells.clear();
}

void CDrainageEllipseLayerDefinition::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(1);
        for (auto& variant : m_Variants)
            variant.Serialize(ar);
        ar << static_cast<DWORD>(m_Color);
        m_Limits.Serialize(ar);
        ar << m_nStoreWells;
        // The count and the wells follow only when the flag is set, which is why the flag is
        // written before them.
        if (m_nStoreWells) {
            ar << static_cast<DWORD>(m_Wells.size());
            for (const auto& well : m_Wells)
                well->Serialize(ar);
        }
    } else {
        LONG version = 0;
        ar >> version;
        for (auto& variant : m_Variants)
            variant.Serialize(ar);
        DWORD color = 0;
        ar >> color;
        m_Color = color;
        m_Limits.Serialize(ar);
        ar >> m_nStoreWells;
        // Clears even when no wells follow, so reading into a used definition leaves none of its
        // old wells.
        DeleteWells();
        if (m_nStoreWells) {
            DWORD count = 0;
            ar >> count;
            for (DWORD i = 0; i < count; ++i) {
                auto well = std::make_unique<CDrainageEllipseWell>();
                well->Serialize(ar);
                // The well joins the list after it is read; if reading throws, the unique_ptr
                // frees it.
                m_Wells.push_back(std::move(well));
            }
        }
    }
}
