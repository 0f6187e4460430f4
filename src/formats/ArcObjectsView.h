// CArcObjectsView: the process-wide client of the ArcObjects view component (identify results).
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

/// The library's client of the outside ArcObjects view component. This build reaches the
/// component's identify results only; without the component every answer is "none".
class CArcObjectsView
{
public:
    /// The single client (made on the first call).
    static CArcObjectsView& Instance();
    virtual ~CArcObjectsView();

    /// Fills names with the layers the component's last identify found; false when it gives none.
    bool GetIdentifyLayerNames(CStringArray& names);
    /// The features the last identify found in the layer; false when none.
    bool GetIdentifyFeatureNames(CStringArray& names, const CString& layerName);
    /// The fields of one identified feature, pairwise; false when none.
    bool GetIdentifyFieldNameValues(CStringArray& names, CStringArray& values, const CString& layerName,
        const CString& featureName);

private:
    CArcObjectsView();
};
