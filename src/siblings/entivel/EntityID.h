// Shared entity ids: the unique id and feature id of a stored record, shared by every
// entity made from that record.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>

/// The ids of one stored record. Holders share one object through CEIDShPtr, so a change
/// made through any holder is seen by all.
class CEntityID
{
public:
    CEntityID() = default;
    CEntityID(DWORD uniqueId, LONG featureId) : m_UniqueID(uniqueId), m_FeatureID(featureId) {}

    DWORD GetUniqueID() const { return m_UniqueID; }
    void SetUniqueID(DWORD id) { m_UniqueID = id; }
    /// Feature id: the record's position in its store (1 and up); 0 or less for a deleted record.
    LONG GetFeatureID() const { return m_FeatureID; }
    void SetFeatureID(LONG id) { m_FeatureID = id; }

    bool operator==(const CEntityID& other) const
    {
        return m_UniqueID == other.m_UniqueID && m_FeatureID == other.m_FeatureID;
    }

private:
    DWORD m_UniqueID = 0;
    LONG m_FeatureID = 0;
};

/// A reference-counted handle on a CEntityID. Copying the handle adds a holder of the same
/// id; the last holder to go deletes it. A default handle holds no id.
class CEIDShPtr
{
public:
    CEIDShPtr() = default;
    /// A handle on a new id object with the given values.
    static CEIDShPtr Make(DWORD uniqueId = 0, LONG featureId = 0)
    {
        CEIDShPtr p;
        p.m_p = std::make_shared<CEntityID>(uniqueId, featureId);
        return p;
    }

    /// Number of handles sharing the id (0 for an empty handle).
    long GetObjRefs() const { return m_p ? m_p.use_count() : 0; }
    bool IsNull() const { return !m_p; }
    explicit operator bool() const { return static_cast<bool>(m_p); }
    CEntityID* get() const { return m_p.get(); }
    CEntityID* operator->() const { return m_p.get(); }
    CEntityID& operator*() const { return *m_p; }
    /// Lets this handle drop its id.
    void Release() { m_p.reset(); }

    /// Same id object (not merely equal values).
    bool operator==(const CEIDShPtr& other) const { return m_p == other.m_p; }
    bool operator!=(const CEIDShPtr& other) const { return m_p != other.m_p; }

private:
    std::shared_ptr<CEntityID> m_p;
};
