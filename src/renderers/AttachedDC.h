// CAttachedDC: a device context object on a device handle for the length of one drawing step.
#pragma once

#include "platform/gdi/Gdi.h"

/// Attaches a CDC to a handle that someone else owns and detaches it on every way out, so the
/// handle is never deleted with the object.
class CAttachedDC
{
public:
    explicit CAttachedDC(HDC hdc) { m_dc.Attach(hdc); }
    ~CAttachedDC() { m_dc.Detach(); }
    CAttachedDC(const CAttachedDC&) = delete;
    CAttachedDC& operator=(const CAttachedDC&) = delete;
    CDC* Get() { return &m_dc; }

private:
    CDC m_dc;
};
