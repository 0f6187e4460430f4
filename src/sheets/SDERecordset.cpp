// The record set of an ArcSDE layer.
#include "sheets/SDERecordset.h"

#include "platform/mfc/Exception.h"

CSDERecordset::CSDERecordset(CMoMapLayer& layer)
{
    AttachLayer(layer);
}

CSDERecordset::CSDERecordset(LPDISPATCH recordset, CMoMapLayer& layer) : CMoRecordsetEx(recordset)
{
    AttachLayer(layer);
}

CSDERecordset::CSDERecordset(const CMoRecordset& recordset, CMoMapLayer& layer) : CMoRecordsetEx(recordset)
{
    AttachLayer(layer);
}

CSDERecordset::~CSDERecordset()
{
    m_layer.ReleaseDispatch();
}

void CSDERecordset::AttachLayer(CMoMapLayer& layer)
{
    // Takes a reference of its own first, because m_layer is attached with auto-release on and
    // will give one back; the caller's wrapper keeps its own. A null layer simply attaches null.
    if (layer.m_lpDispatch)
        layer.m_lpDispatch->AddRef();
    m_layer.AttachDispatch(layer.m_lpDispatch, TRUE);
}

long CSDERecordset::GetCount()
{
    const long known = CMoRecordset::GetCount();
    // A count of -1 means unknown; it still reaches the caller unless the statistics method is 1,
    // which permits the walk below.
    if (known != -1 || GetStatisticsMethod() != 1)
        return known;
    long count = 0;
    try {
        MoveFirst();
        while (!GetEOF()) {
            MoveNext();
            // Counted after the move, so if the fourth MoveNext throws, the result is 3.
            ++count;
        }
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    try {
        // The walk loses the caller's position; the cursor ends on the first record.
        MoveFirst();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return count;
}

bool CSDERecordset::CalculateStatistics(const char* field, CORVStatistics& statistics)
{
    if (GetStatisticsMethod() == 1)
        return CalculateStatisticsORV(field, statistics);
    return CMoRecordsetEx::CalculateStatistics(field, statistics);
}

CMoStatistics CSDERecordset::CalculateStatistics(const char* field)
{
    return CMoRecordsetEx::CalculateStatistics(field);
}
