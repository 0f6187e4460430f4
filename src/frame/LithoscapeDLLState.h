// CLithoscapeDLLState: the scope in which the library's own resources are found first.
#pragma once

#include "platform/win/WinTypes.h"

/// Makes the library the current resource module of MFC's current module state for its
/// lifetime: the constructor saves the current resource handle and installs the library's
/// module handle, the destructor puts the saved handle back. Guards nest, each restoring what
/// it found. Every operation that loads a dialog template, menu, cursor or string of the
/// library holds one. Make guards on the stack only.
class CLithoscapeDLLState
{
public:
    CLithoscapeDLLState();
    virtual ~CLithoscapeDLLState();
    CLithoscapeDLLState(const CLithoscapeDLLState&) = delete;
    CLithoscapeDLLState& operator=(const CLithoscapeDLLState&) = delete;
    static void* operator new(size_t) = delete;
    static void* operator new[](size_t) = delete;

private:
    HINSTANCE m_hOldResource;
};
