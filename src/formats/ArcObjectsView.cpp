#include "formats/ArcObjectsView.h"

CArcObjectsView& CArcObjectsView::Instance()
{
    static CArcObjectsView view;
    return view;
}

CArcObjectsView::CArcObjectsView() = default;

CArcObjectsView::~CArcObjectsView() = default;

// The view component is not part of this build: there are never identify results.

bool CArcObjectsView::GetIdentifyLayerNames(CStringArray& names)
{
    names.RemoveAll();
    return false;
}

bool CArcObjectsView::GetIdentifyFeatureNames(CStringArray& names, const CString&)
{
    names.RemoveAll();
    return false;
}

bool CArcObjectsView::GetIdentifyFieldNameValues(CStringArray& names, CStringArray& values, const CString&,
    const CString&)
{
    names.RemoveAll();
    values.RemoveAll();
    return false;
}
