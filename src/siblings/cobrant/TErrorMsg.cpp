/*
 * Turns a result code into a readable sentence and can show it in a message box. The lookup tries
 * the library's own table first, then the coordinate engine's text for codes in the engine's
 * range, and ends with a generic line carrying the number, so a code that nobody knows still gives
 * a text. The message box adds only the owner window and caption to that lookup, and no state is
 * kept between calls.
 */
#include "siblings/cobrant/TErrorMsg.h"

#include "siblings/cobrant/Cobrant.h"
#include "siblings/cobrant/CobrantPrivate.h"

#include "platform/win/UIService.h"
#include "platform/win/Window.h"

namespace {

struct MessageRow
{
    int code;
    const char* text;
};

// Searched from the top, so the first row with a matching code wins. A code without a row goes on
// to the engine's text or the numbered fallback.
constexpr MessageRow kErrorMessages[] = {
    {cobrant::kSuccess, "The coordinate operation completed successfully."},
    {cobrant::kFailure, "An unexpected error was encountered in the coordinate system library."},
    {cobrant::kNoCoordSys, "The coordinate system is missing or not valid."},
    {cobrant::kBadSourceSystem, "The source coordinate system is missing or not valid."},
    {cobrant::kBadTargetSystem, "The target coordinate system is missing or not valid."},
    {cobrant::kExtentsUnreadable, "The display extents could not be read."},
    {cobrant::kEquivalent, "The coordinate systems are equivalent."},
    {cobrant::kTransformable, "The coordinate systems differ; coordinates can be transformed between them."},
    {cobrant::kNotCompatible, "No transformation exists between the two coordinate systems."},
    {cobrant::kBadDefinition, "The coordinate system definition is not valid."},
    {cobrant::kUnitMismatch, "The map unit does not agree with the unit of the coordinate system."},
    {cobrant::kBadExtents, "The extents are not set or not valid."},
    {cobrant::kPointNotTransformed, "A point could not be transformed."},
    {cobrant::kBadVariant, "The value does not hold a coordinate system."},
    {cobrant::kNoSuchParameter, "The coordinate system has no such parameter."},
    {cobrant::kBadStoredForm, "The stored coordinate system is damaged or of a newer version."},
};

} // namespace

CString CTErrorMsg::GetMessageText(int code)
{
    for (const MessageRow& row : kErrorMessages)
        if (row.code == code)
            return CString(row.text);
    CString text;
    // The engine numbers its errors in three families: 1024, 2048 and 4096 onwards.
    if (code >= cobrant::kEngineCodesFrom && code < 8192) {
        std::string engineText = cobrant_detail::EngineErrorText(code);
        // rfind with position 0 tests only the start of the text. An empty or "Unknown error"
        // answer is dropped so that the fallback below reports the number instead.
        if (!engineText.empty() && engineText.rfind("Unknown error", 0) != 0) {
            text.Format("Coordinate transformation error: %s.", engineText.c_str());
            return text;
        }
    }
    text.Format("Unknown coordinate system error %d.", code);
    return text;
}

void CTErrorMsg::MsgBox(int code)
{
    // Without an owner the box gets a null handle and opens as an unowned window.
    CWnd* owner = CWnd::GetSafeOwner();
    MessageBox(owner ? owner->GetSafeHwnd() : nullptr, GetMessageText(code), "Coordinate System Error",
               MB_OK | MB_ICONSTOP);
}
