// The interface the entity library expects of a store of entities (a sheet).
#pragma once

/// Base of every sheet: the library destroys sheets through it and asks whether a sheet
/// ignores the area of interest.
class CSheetInterface
{
public:
    CSheetInterface() = default;
    virtual ~CSheetInterface() = default;
    CSheetInterface(const CSheetInterface&) = default;
    CSheetInterface& operator=(const CSheetInterface&) = default;

    /// True when the sheet's objects are shown whatever the area of interest.
    virtual bool IsAOIIndependent() const = 0;
};
