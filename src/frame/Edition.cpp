// The one source that differs between the editions: the earlier edition's library compiles it
// with LITHOSCAPE_EARLIER_EDITION=1.
#include "frame/Edition.h"

#ifndef LITHOSCAPE_EARLIER_EDITION
// A build that leaves the macro unset is the current edition.
#define LITHOSCAPE_EARLIER_EDITION 0
#endif

namespace Edition {

namespace {
// Any nonzero macro value selects the earlier edition. The functions below all derive from this
// constant, so one build cannot mix answers: with 1, schema 4, list version 2 and every feature
// off; with 0, schema 5, list version 3 and all on.
constexpr bool kEarlier = LITHOSCAPE_EARLIER_EDITION != 0;
}

bool IsEarlier()
{
    return kEarlier;
}

int SheetRecordSchema()
{
    return kEarlier ? 4 : 5;
}

int SheetListVersion()
{
    return kEarlier ? 2 : 3;
}

bool HasXmlCompanion()
{
    return !kEarlier;
}

bool HasPies()
{
    return !kEarlier;
}

bool HasDrainageEllipses()
{
    return !kEarlier;
}

bool HasArcGISLayers()
{
    return !kEarlier;
}

bool HasExchangeExport()
{
    return !kEarlier;
}

bool HasExportExtras()
{
    return !kEarlier;
}

bool HasXmlLayerEditor()
{
    return !kEarlier;
}

bool HasUnloadOnRequest()
{
    return !kEarlier;
}

bool HasLineOfSection()
{
    return !kEarlier;
}

bool HasOwnShapefileIO()
{
    return !kEarlier;
}

const char* EditionName()
{
    return kEarlier ? "earlier" : "current";
}

} // namespace Edition
