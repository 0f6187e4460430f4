// A Points collection with its coordinates in four arrays.
#include "sheets/MoPointsExt.h"

#include "platform/com/SafeArray.h"

CMoPointsExt::CMoPointsExt() = default;

CMoPointsExt::CMoPointsExt(LPDISPATCH points) : CMoPoints(points, TRUE) {}

CMoPointsExt::CMoPointsExt(const CMoPoints& points) : CMoPoints(points) {}

CMoPointsExt::~CMoPointsExt()
{
    // SafeArrayDestroy refuses an array that still has an access lock, so the locks go first.
    UnlockArrays();
    for (SAFEARRAY** array : {&m_psaX, &m_psaY, &m_psaZ, &m_psaM}) {
        if (*array)
            SafeArrayDestroy(*array);
        *array = nullptr;
    }
    ReleaseDispatch();
}

void CMoPointsExt::CreateArrays(unsigned long count)
{
    if (m_created) {
        RedimArrays(count);
        return;
    }
    m_count = count;
    // An array that already exists is kept, so a second call cannot leak one.
    for (SAFEARRAY** array : {&m_psaX, &m_psaY, &m_psaZ, &m_psaM})
        if (!*array)
            *array = SafeArrayCreateVector(VT_R8, m_lowerBound, m_count);
    m_created = true;
}

void CMoPointsExt::RedimArrays(unsigned long count)
{
    if (!m_created) {
        CreateArrays(count);
        return;
    }
    // m_count is the largest size asked for, not the number of points attached: after 10, a
    // request for 4 keeps 10.
    if (count <= m_count)
        return;
    m_count = count;
    SAFEARRAYBOUND bound;
    bound.cElements = m_count;
    bound.lLbound = m_lowerBound;
    // SafeArrayRedim fails on a locked array and may move the data, so the arrays must be unlocked
    // by now, as Attach does.
    for (SAFEARRAY* array : {m_psaX, m_psaY, m_psaZ, m_psaM})
        SafeArrayRedim(array, &bound);
}

void CMoPointsExt::LockArrays()
{
    // The flag holds the lock count of each array at one, so a single UnlockArrays is enough.
    if (m_locked || !m_created)
        return;
    SafeArrayAccessData(m_psaX, reinterpret_cast<void**>(&m_pX));
    SafeArrayAccessData(m_psaY, reinterpret_cast<void**>(&m_pY));
    SafeArrayAccessData(m_psaZ, reinterpret_cast<void**>(&m_pZ));
    SafeArrayAccessData(m_psaM, reinterpret_cast<void**>(&m_pM));
    m_locked = true;
}

void CMoPointsExt::UnlockArrays()
{
    if (!m_locked)
        return;
    for (SAFEARRAY* array : {m_psaX, m_psaY, m_psaZ, m_psaM})
        SafeArrayUnaccessData(array);
    m_pX = m_pY = m_pZ = m_pM = nullptr;
    m_locked = false;
}

void CMoPointsExt::Attach(LPDISPATCH points)
{
    AttachDispatch(points, TRUE);
    const long count = GetCount();
    // The arrays must be unlocked before they grow and before GetCoordinates hands them over by
    // reference.
    UnlockArrays();
    // An empty collection still asks for one element: a count of 0 becomes 1.
    CreateArrays(static_cast<unsigned long>(count > 0 ? count : 1));
    GetCoordinates(&m_psaX, &m_psaY, &m_psaZ, &m_psaM);
    m_loaded = true;
    LockArrays();
}

void CMoPointsExt::Flush()
{
    if (!m_created || !m_loaded)
        return;
    // The data pointers are null from here on, and with m_loaded cleared a second Flush does
    // nothing until the next Attach.
    UnlockArrays();
    PutCoordinates(&m_psaX, &m_psaY, &m_psaZ, &m_psaM);
    m_loaded = false;
}

void CMoPointsExt::PutCoordinates(SAFEARRAY** x, SAFEARRAY** y, SAFEARRAY** z, SAFEARRAY** m)
{
    Coordinates(18, x, y, z, m);
}

void CMoPointsExt::GetCoordinates(SAFEARRAY** x, SAFEARRAY** y, SAFEARRAY** z, SAFEARRAY** m)
{
    Coordinates(19, x, y, z, m);
}

void CMoPointsExt::Coordinates(DISPID dispid, SAFEARRAY** x, SAFEARRAY** y, SAFEARRAY** z, SAFEARRAY** m)
{
    if (!m_lpDispatch)
        AfxThrowOleException(E_FAIL);
    // The comparison is true when exactly one of z and m is null; both or neither pass.
    if (!x || !y || (z == nullptr) != (m == nullptr))
        AfxThrowOleException(E_INVALIDARG);
    VARIANT args[4];
    SAFEARRAY** arrays[4] = {x, y, z, m};
    const int count = z ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        VariantInit(&args[i]);
        // Passing the address of the SAFEARRAY pointer lets one VARIANT form serve both
        // directions.
        args[i].vt = VT_BYREF | VT_ARRAY | VT_R8;
        args[i].pparray = arrays[i];
    }
    if (count == 4)
        InvokeHelper<void>(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT,
                           args[0], args[1], args[2], args[3]);
    else
        InvokeHelper<void>(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_VARIANT VTS_VARIANT, args[0], args[1]);
}
