// The definitions behind drainage ellipses: one parameter, value limits, a computed
// ellipse, where ellipses are posted and one ellipse layer.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <vector>

class CArchive;

/// One parameter of an ellipse layer: a number, a stream, a zone or an attribute.
class CDrainageEllipseVariant : public CObject
{
    DECLARE_SERIAL(CDrainageEllipseVariant)
public:
    // The numbers are stored in archives as one byte, so existing values must keep their meaning.
    enum eVarientType : BYTE
    {
        vtUserDefined = 0,
        vtDatabase = 1,
        vtStrataledgerZone = 2,
        vtStrataledgerAttribute = 3,
    };

    CDrainageEllipseVariant() = default;
    CDrainageEllipseVariant(const CString& value, eVarientType type) : m_strValue(value), m_Type(type) {}
    CDrainageEllipseVariant(const CDrainageEllipseVariant& other) : CObject(), m_strValue(other.m_strValue), m_Type(other.m_Type) {}
    CDrainageEllipseVariant& operator=(const CDrainageEllipseVariant& other)
    {
        m_strValue = other.m_strValue;
        m_Type = other.m_Type;
        return *this;
    }

    void Set(const CString& value, eVarientType type)
    {
        m_strValue = value;
        m_Type = type;
    }
    // The reference follows the variant: a later Set or assignment changes the text behind it.
    const CString& GetValue() const { return m_strValue; }
    eVarientType GetVarientType() const { return m_Type; }
    bool IsType(eVarientType type) const { return m_Type == type; }
    bool IsEmpty() const { return m_strValue.IsEmpty(); }
    /// Digits, '.' and '-' only, at most one of each sign; an empty value counts as numeric.
    bool IsNumeric() const;
    /// Case-sensitive comparison of the value, as CString::Compare.
    int Compare(const char* text) const { return m_strValue.Compare(text ? text : ""); }
    operator const CString&() const { return m_strValue; }
    // The pointer belongs to the held string and must not be kept past the next change of the
    // value or the end of the variant.
    operator const char*() const { return m_strValue.GetString(); }

    void Serialize(CArchive& ar) override;

private:
    CString m_strValue;
    eVarientType m_Type = vtUserDefined;
};

/// A value filter and the defaults of the six reservoir parameters.
class CDrainageEllipseLimits : public CObject
{
    DECLARE_SERIAL(CDrainageEllipseLimits)
public:
    /// The parameters in their stored order.
    enum Parameter
    {
        // The same order as kNetThickness to kOrientation in the layer's Position. The data helper
        // pairs them by offset: for i = 2 it takes position 4 + 2, kWaterSaturation, and default
        // 2, also kWaterSaturation.
        kNetThickness = 0,
        kPorosity,
        kWaterSaturation,
        kBoBg,
        kRatio,
        kOrientation,
        kParameterCount
    };

    // Fills the two arrays, which have no initialisers of their own.
    CDrainageEllipseLimits();
    CDrainageEllipseLimits(const CDrainageEllipseLimits& other) : CObject() { *this = other; }
    CDrainageEllipseLimits& operator=(const CDrainageEllipseLimits& other);

    double GetMinimum() const { return m_dMinimum; }
    double GetMaximum() const { return m_dMaximum; }
    bool GetEnabled() const { return m_nEnabled != 0; }
    void SetMinimum(double value) { m_dMinimum = value; }
    void SetMaximum(double value) { m_dMaximum = value; }
    void SetEnabled(bool enabled) { m_nEnabled = enabled ? 1 : 0; }
    // The index is not checked here or in the two methods below; it must lie from 0 to
    // kParameterCount - 1, which is 5.
    double GetDefault(int parameter) const { return m_Defaults[parameter]; }
    bool GetUseDefault(int parameter) const { return m_UseDefault[parameter] != 0; }
    // Sets number and flag together. The number is kept even when use is false, but the data
    // helper then places no default in its query.
    void SetDefault(int parameter, double value, bool use)
    {
        m_Defaults[parameter] = value;
        m_UseDefault[parameter] = use ? 1 : 0;
    }
    /// Whether a value passes the filter (bounds of 0 do not limit; equal values pass).
    bool Passes(double value) const;

    void Serialize(CArchive& ar) override;

private:
    double m_dMinimum = 0.0;
    double m_dMaximum = 0.0;
    // Held as an int because the archive stores it as one; a bool member would change the stored
    // size. The same goes for the flags in m_UseDefault.
    int m_nEnabled = 0;
    double m_Defaults[kParameterCount];
    int m_UseDefault[kParameterCount];
};

/// One computed ellipse: centre in display coordinates, area in square feet.
class CDrainageEllipseWell : public CObject
{
    DECLARE_SERIAL(CDrainageEllipseWell)
public:
    // Serial classes are made empty first and then filled by Serialize, so a default constructor
    // is needed.
    CDrainageEllipseWell() { Init(); }
    explicit CDrainageEllipseWell(const CString& id) : m_strWellID(id) { Init(); }
    CDrainageEllipseWell(const CDrainageEllipseWell& other) : CObject() { *this = other; }
    CDrainageEllipseWell& operator=(const CDrainageEllipseWell& other);

    void Init();
    // Also marks the well valid, so a call of SetIsValid(false) must come after this one to last.
    void SetLocation(double x, double y, double z)
    {
        m_dX = x;
        m_dY = y;
        m_dZ = z;
        m_nValid = 1;
    }
    // Sets the ID and the index together, so that the two keep naming the same well.
    void SetWellID(const CString& id, int index)
    {
        m_strWellID = id;
        m_nIndex = index;
    }
    void SetIsValid(bool valid) { m_nValid = valid ? 1 : 0; }
    void SetArea(double area) { m_dArea = area; }
    void SetOrientation(float value) { m_fOrientation = value; }
    void SetRatio(float value) { m_fRatio = value; }

    double GetX() const { return m_dX; }
    double GetY() const { return m_dY; }
    double GetZ() const { return m_dZ; }
    int GetIndex() const { return m_nIndex; }
    const CString& GetWellID() const { return m_strWellID; }
    bool IsValid() const { return m_nValid != 0; }
    double GetArea() const { return m_dArea; }
    float GetOrientation() const { return m_fOrientation; }
    float GetRatio() const { return m_fRatio; }

    void Serialize(CArchive& ar) override;

private:
    double m_dX = 0.0, m_dY = 0.0, m_dZ = 0.0;
    int m_nIndex = 0;
    CString m_strWellID;
    int m_nValid = 1;
    // Init does not reset this field; on a well used again the old area stays until SetArea.
    double m_dArea = 0.0;
    float m_fOrientation = 0.0f;
    float m_fRatio = 0.0f;
};

/// Where ellipses are posted: at the query location (mode 0) or at the perforations.
class CDrainageEllipsePostLocation : public CObject
{
    DECLARE_SERIAL(CDrainageEllipsePostLocation)
public:
    CDrainageEllipsePostLocation() = default;
    CDrainageEllipsePostLocation(const CDrainageEllipsePostLocation& other) : CObject() { *this = other; }
    // Copies the mode and both texts; a field added to the class must be added here and in
    // Serialize.
    CDrainageEllipsePostLocation& operator=(const CDrainageEllipsePostLocation& other)
    {
        m_nMode = other.m_nMode;
        m_strFirst = other.m_strFirst;
        m_strSecond = other.m_strSecond;
        return *this;
    }

    int GetMode() const { return m_nMode; }
    void SetMode(int mode) { m_nMode = mode; }
    const CString& GetFirstText() const { return m_strFirst; }
    const CString& GetSecondText() const { return m_strSecond; }
    void SetTexts(const CString& first, const CString& second)
    {
        m_strFirst = first;
        m_strSecond = second;
    }

    void Serialize(CArchive& ar) override;

private:
    int m_nMode = 0;
    CString m_strFirst;
    CString m_strSecond;
};

/// One ellipse layer: ten parameters, a colour, limits and the computed wells (owned).
class CDrainageEllipseLayerDefinition : public CObject
{
    DECLARE_SERIAL(CDrainageEllipseLayerDefinition)
public:
    /// Positions of the parameters.
    enum Position
    {
        // The order is the stored order of the variants, and the six from kNetThickness on must
        // stay together and match CDrainageEllipseLimits::Parameter. kZone belongs to kValue,
        // while kParameterZone is the zone for those six.
        kZone = 0,
        kValue,
        kUnits,
        kParameterZone,
        kNetThickness,
        kPorosity,
        kWaterSaturation,
        kBoBg,
        kRatio,
        kOrientation,
        kVariantCount
    };

    CDrainageEllipseLayerDefinition() = default;
    CDrainageEllipseLayerDefinition(const CDrainageEllipseLayerDefinition& other);
    CDrainageEllipseLayerDefinition& operator=(const CDrainageEllipseLayerDefinition& other);
    ~CDrainageEllipseLayerDefinition() override;

    // The position is not checked; it must lie from 0 to kVariantCount - 1, which is 9. The
    // non-const form lets the caller change the variant in place.
    CDrainageEllipseVariant& GetVariant(int position) { return m_Variants[position]; }
    const CDrainageEllipseVariant& GetVariant(int position) const { return m_Variants[position]; }
    void SetVariant(int position, const CString& value, CDrainageEllipseVariant::eVarientType type)
    {
        m_Variants[position].Set(value, type);
    }
    COLORREF GetColor() const { return m_Color; }
    void SetColor(COLORREF color) { m_Color = color; }
    const CDrainageEllipseLimits& GetLimits() const { return m_Limits; }
    void SetLimits(const CDrainageEllipseLimits& limits) { m_Limits = limits; }
    bool GetStoreWells() const { return m_nStoreWells != 0; }
    // Decides only whether Serialize writes the wells; those in memory stay, and copying a
    // definition takes them along either way.
    void SetStoreWells(bool store) { m_nStoreWells = store ? 1 : 0; }

    /// The computed wells.
    std::vector<std::unique_ptr<CDrainageEllipseWell>>& GetWells() { return m_Wells; }
    // The list is const but the wells behind the pointers are not, so a caller can still change a
    // well through it.
    const std::vector<std::unique_ptr<CDrainageEllipseWell>>& GetWells() const { return m_Wells; }
    // Frees the wells, so pointers taken from GetWells end here, as they do on assignment and on
    // reading.
    void DeleteWells();

    void Serialize(CArchive& ar) override;

private:
    CDrainageEllipseVariant m_Variants[kVariantCount];
    // As a COLORREF, 255 has only the low byte set, which is full red.
    COLORREF m_Color = 255;
    CDrainageEllipseLimits m_Limits;
    // Entries must not be null: copying and storing the definition dereference each one.
    std::vector<std::unique_ptr<CDrainageEllipseWell>> m_Wells;
    // Off at first, so a new definition is archived without its wells.
    int m_nStoreWells = 0;
};
