/*
 * Holds the library's user texts in one constant array and finds them by id. Lookup wraps Find in
 * the form the string loader calls, and Install hands Lookup to that loader; a static initializer
 * does this as the library loads, so callers just use CString::LoadString. Find depends on the ids
 * being in ascending order, which is checked when the code is compiled. The array does not change
 * at run time, so its texts can be handed out by pointer.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the table. The rows are compile-time constants, so they exist before any static
// initializer runs, including the one that installs the lookup.
struct StringEntry
{
    // Ids tell texts apart within this table only: 38066 is also the menu command
    // MapMenuCommand::ZoomIn, and 10072 is also the cursor ToolCursor::Ellipse.
    UINT id;
    // Placeholders differ between texts and have to match the call that fills them in: "%1" and
    // "%1!s!" are in the style of FormatMessage, "%s" in that of printf. Their number and order
    // bind the callers too: 38673 needs seven strings, 38682 six.
    const char* text;
};

// Sorted by id.
constexpr StringEntry kStrings[] = {
    {10048, "shp"},
    {10052, "20-400-Contoria Surface Grid Mesh.z"},
    {10053, "ESRI Shapefiles (*.shp)|*.shp|All Files (*.*)|*.*||"},
    {10054, "Where is %1.%2?"},
    {10056, "Arial"},
    {10057, "Companion World File for image file \"%1\" is missing.  Expected to find a World File of type %2.  Import cannot be completed."},
    {10058, "The file \"%1\" does not appear to be a valid CAD file."},
    {10059, "Unable to open image file, or file is damaged."},
    {10060, "You are currently waiting on the following user to unload layer \n\"%1\":"},
    {10061, "You are currently waiting on the following users to unload layer \n\"%1\":"},
    {10063, "Could not get initial read access to layer \"%1\".  The layer is in use by %2."},
    {10064, "Would you like to request that %1 unload this layer?"},
    {10065, "Would you like to request that these users unload this layer?"},
    {10066, "The layer \"%1\" is currently being accessed by the following user:"},
    {10067, "The layer \"%1\" is currently being accessed by the following users:"},
    {10072, "wbd"},
    {10073, "lmd"},
    {10074, "xsl"},
    {10075, "vsl"},
    {10076, "There is not enough available free space on the destination drive to copy the layer \"%1\" to \"%2\".\nThe operation could not be completed."},
    {10077, "There is not enough available free space on the destination drive to move the layer \"%1\" to \"%2\".\nThe operation could not be completed."},
    {38066, "Zoom in centered on the point where the right click occurred"},
    {38068, "Zoom out centered on the point where the right click occurred"},
    {38659, "'%1!s!'\n\nis not a valid layer name.\n\n%2!s!"},
    {38660, "Audit.txt"},
    {38664, "The layer %s in use by the following user(s): %s "},
    {38666, "Delete the local copy of the layer.\nThis option will delete the local copy of the layer.  Any edits that were made while the layer was checked out and since the last Save Edits to Server will be lost."},
    {38667, "Check layer in with a different name.\nThis option will copy the layer from your local computer to the server.  The local version will be renamed \"<layer name> Copy of Layer Check Out\".  Choose this option if you don't want to lose the version of the layer that is on this computer.  You can then compare the two layers."},
    {38668, "Don't do anything.\nThis option will allow you to continue with the layer in this machine's check out folder.  However, as soon as you check out another layer this layer will be overwritten."},
    {38669, "Cancel the Check Out.\nThis will delete the local copy of the layer without checking it in.  Any changes made to the layer while it was checked out and since the last save will be lost.  Choose this option if you don't want to keep the edits that were made while the layer was checked out."},
    {38670, "Check the layer in.\nThis will overwrite the current server version of the layer with the local version of the layer.  Choose this option if you want to keep the edits made while the layer was checked out."},
    {38671, "Close Mapstead.\nThis option will close Mapstead.  Choose this option if you would like to defer this decision.  You will not be able to use Mapstead from this computer until one of the first three options is selected."},
    {38672, "Don't use the layer.\nThe layer cannot be used until this situation is resolved.  Therefore, this option defers the decision about the layer and removes it from use."},
    {38673, "\nCheck Out Layer:\t%s\nCheck Out Project:\t%s\nCheck Out User:\t\t%s\nCheck Out Machine:\t%s\nCheck Out Time/Date:\t%s\nLast Save Time/Date:\t%s\nRemote Path:\t\t%s\n\n"},
    {38674, "The following layer was checked out on this computer.  An error occurred that prevented the layer from being checked back in.\n"},
    {38675, "Close Mapstead.\nThis option will close Mapstead.  Choose this option if you would like to defer this decision.  You will not be able to use Mapstead from this computer until the layer has been checked in or the check out has been cancelled."},
    {38676, "This situation must be resolved before continuing.  Please select one of the following options:\n"},
    {38677, "A layer pending check in was found on this computer.  However, the server indicates that the check out status has been removed by another user/computer.\n"},
    {38678, "The following layer was checked out from a project that is not the current active project.  An error occurred that prevented the layer from being checked back in.\n"},
    {38679, "The following layer was checked out from another computer.  An error occurred that prevented the layer from being copied to the server.\n"},
    {38680, "If you want to check the layer back in, choose Close Mapstead.  Then activate the layer's project and open Mapstead again."},
    {38681, "Cancel the Check Out.\nThis will delete the check out status of the layer on the server.  Any changes made to the layer while it was checked out and since the last Save Edits to Server will be lost.  Choose this option if you don't want to keep the edits that were made while the layer was checked out."},
    {38682, "\nCheck Out Layer:\t%s\nCheck Out Project:\t%s\nCheck Out User:\t\t%s\nCheck Out Machine:\t%s\nCheck Out Time/Date:\t%s\nRemote Path:\t\t%s\n\n"},
    {38760, "User %1 has requested that you unload layer \"%2\" while some changes are made.  Will you allow the "
            "system to automatically unload the layer?"},
};

// The binary search in Find needs sorted rows, so a row in the wrong place stops the build. Two
// rows with the same id would pass this test, and Find would return the first.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; }),
              "the string table must stay sorted by id");

// Loading the library makes its strings available to CString::LoadString.
const bool s_installed = (StringTable::Install(), true);

} // namespace

namespace StringTable {

const char* Find(UINT id)
{
    // lower_bound yields the first row whose id is not below the wanted one. For 10055, which has
    // no row, that is the row of 10056.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& e, UINT value) { return e.id < value; });
    // The end test has to come first, as an id above 38760 gives the end iterator, which must not
    // be read. The id is compared because a gap in the numbering lands on the next row.
    return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}

bool Lookup(UINT id, CString& text)
{
    const char* found = Find(id);
    // text is left untouched when the id is unknown, and the false result tells the caller that
    // there is no such string.
    if (found == nullptr)
        return false;
    text = found;
    return true;
}

void Install()
{
    // The same function is passed each time, so repeated calls end in the same state.
    AfxSetStringTableLookup(&Lookup);
}

} // namespace StringTable
