#include "resources/StringTable.h"

#include <algorithm>
#include <iterator>

namespace {

struct Entry
{
    UINT id;
    const char* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {10048, "shp"},
    {10053, "ESRI Shapefiles (*.shp)|*.shp|All Files (*.*)|*.*||"},
    {10054, "Where is %1.%2?"},
    {10060, "You are currently waiting on the following user to unload layer \n\"%1\":"},
    {10061, "You are currently waiting on the following users to unload layer \n\"%1\":"},
    {10063, "Could not get initial read access to layer \"%1\".  The layer is in use by %2."},
    {10064, "Would you like to request that %1 unload this layer?"},
    {10065, "Would you like to request that these users unload this layer?"},
    {10066, "The layer \"%1\" is currently being accessed by the following user:"},
    {10067, "The layer \"%1\" is currently being accessed by the following users:"},
    {38066, "Zoom in centered on the point where the right click occurred"},
    {38068, "Zoom out centered on the point where the right click occurred"},
    {38659, "'%1!s!'\n\nis not a valid layer name.\n\n%2!s!"},
    {38660, "Audit.txt"},
    {38760, "User %1 has requested that you unload layer \"%2\" while some changes are made.  Will you allow the "
            "system to automatically unload the layer?"},
};

static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }),
              "the string table must stay sorted by id");

// Loading the library makes its strings available to CString::LoadString.
const bool s_installed = (StringTable::Install(), true);

} // namespace

namespace StringTable {

const char* Find(UINT id)
{
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, UINT value) { return e.id < value; });
    return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}

bool Lookup(UINT id, CString& text)
{
    const char* found = Find(id);
    if (found == nullptr)
        return false;
    text = found;
    return true;
}

void Install()
{
    AfxSetStringTableLookup(&Lookup);
}

} // namespace StringTable
