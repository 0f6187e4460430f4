// A Points collection whose coordinates move all at once through four arrays of doubles.
#pragma once

#include "platform/mapobjects/MoDrivers.h"

/// Attach reads every coordinate of a Points collection into the x, y, z and m arrays and
/// locks them; callers then read or change m_pX[i] ... m_pM[i] (point i); Flush writes them
/// back. The arrays grow to the largest count asked for and never shrink.
class CMoPointsExt : public CMoPoints
{
public:
    CMoPointsExt();
    /// Attaches a Points collection (released by the destructor).
    explicit CMoPointsExt(LPDISPATCH points);
    explicit CMoPointsExt(const CMoPoints& points);
    CMoPointsExt(const CMoPointsExt&) = delete;
    CMoPointsExt& operator=(const CMoPointsExt&) = delete;
    /// Unlocks and destroys the arrays, releases the collection.
    virtual ~CMoPointsExt();

    /// Creates the four VT_R8 arrays of count elements (or grows existing ones).
    void CreateArrays(unsigned long count);
    /// Grows the arrays to count elements; a smaller count changes nothing.
    void RedimArrays(unsigned long count);
    /// Locks the arrays and sets the data pointers.
    void LockArrays();
    /// Unlocks the arrays and clears the data pointers.
    void UnlockArrays();
    /// Attaches a Points collection and loads all its coordinates into the locked arrays.
    void Attach(LPDISPATCH points);
    /// Writes loaded coordinates back to the collection (nothing without a prior Attach).
    void Flush();
    /// Replace or read all coordinates (Points DISPID 18 / 19) with the arrays passed by
    /// reference; z and m may be left out together. Throw COleException: E_FAIL without a
    /// collection, E_INVALIDARG without x or y or with only one of z and m.
    void PutCoordinates(SAFEARRAY** x, SAFEARRAY** y, SAFEARRAY** z = nullptr, SAFEARRAY** m = nullptr);
    void GetCoordinates(SAFEARRAY** x, SAFEARRAY** y, SAFEARRAY** z = nullptr, SAFEARRAY** m = nullptr);

    unsigned long m_count = 1;
    long m_lowerBound = 0;
    SAFEARRAY* m_psaX = nullptr;
    SAFEARRAY* m_psaY = nullptr;
    SAFEARRAY* m_psaZ = nullptr;
    SAFEARRAY* m_psaM = nullptr;
    double* m_pX = nullptr;
    double* m_pY = nullptr;
    double* m_pZ = nullptr;
    double* m_pM = nullptr;
    bool m_created = false;
    bool m_locked = false;
    bool m_loaded = false;

private:
    void Coordinates(DISPID dispid, SAFEARRAY** x, SAFEARRAY** y, SAFEARRAY** z, SAFEARRAY** m);
};
