// The record set of an ArcSDE layer: counts and statistics by walking its records.
#pragma once

#include "sheets/MoRecordsetEx.h"

/// A record set that holds its map layer for its lifetime and counts and computes
/// statistics by walking the records (the server does not know its counts).
class CSDERecordset : public CMoRecordsetEx
{
public:
    explicit CSDERecordset(CMoMapLayer& layer);
    CSDERecordset(LPDISPATCH recordset, CMoMapLayer& layer);
    CSDERecordset(const CMoRecordset& recordset, CMoMapLayer& layer);
    ~CSDERecordset() override;

    /// Recordset DISPID 3, or when it is -1 the records counted one by one (the walk ends
    /// on the first record; a failure ends it with the count reached).
    long GetCount() override;
    /// Statistics by walking the records.
    bool CalculateStatistics(const char* field, CORVStatistics& statistics) override;

protected:
    CMoStatistics CalculateStatistics(const char* field) override;

private:
    void AttachLayer(CMoMapLayer& layer);
    static int GetStatisticsMethod() { return 1; }

    CMoMapLayer m_layer;
};
