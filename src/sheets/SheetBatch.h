// Scoped edit scopes on sheets: the spatial index of a sheet waits while a scope is open.
#pragma once

#include "sheets/Sheet.h"

// An edit scope on a sheet for one batch: the sheet keeps its spatial index until the scope
// ends, then rebuilds it once if records changed.
class CSheetBatch
{
public:
    explicit CSheetBatch(CSheet& sheet) : m_sheet(sheet) { m_sheet.RaiseExclusiveOpenCount(); }
    ~CSheetBatch()
    {
        m_sheet.LowerExclusiveOpenCount();
        m_sheet.RebuildIndexIfDirty();
    }
    CSheetBatch(const CSheetBatch&) = delete;
    CSheetBatch& operator=(const CSheetBatch&) = delete;

private:
    CSheet& m_sheet;
};

// An edit scope around one record: the sheet keeps its spatial index while the scope is open
// and leaves a pending rebuild for the end of the next batch or of write access, so that
// records written one at a time never cost a rebuild each.
class CSheetRecordScope
{
public:
    explicit CSheetRecordScope(CSheet& sheet) : m_sheet(sheet) { m_sheet.RaiseExclusiveOpenCount(); }
    ~CSheetRecordScope() { m_sheet.LowerExclusiveOpenCount(); }
    CSheetRecordScope(const CSheetRecordScope&) = delete;
    CSheetRecordScope& operator=(const CSheetRecordScope&) = delete;

private:
    CSheet& m_sheet;
};
