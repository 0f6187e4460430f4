// Resource ids of the dialogs that talk with the access manager, and their templates.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

class CStringArray;

// Dialog templates.
inline constexpr UINT IDD_USER_WAIT = 10033;
inline constexpr UINT IDD_LAYER_BUSY = 10034;
inline constexpr UINT IDD_READ_ACCESS_DENIED = 10035;
inline constexpr UINT IDD_AUTO_UNLOAD_WARNING = 10084;
inline constexpr UINT IDD_UNLOAD = 10085;

// Controls.
inline constexpr UINT IDC_WAIT_ANIMATION = 38709;
inline constexpr UINT IDC_BUSY_HEADING = 38710;
inline constexpr UINT IDC_BUSY_QUESTION = 38711;
inline constexpr UINT IDC_BUSY_HOLDERS = 38712;
inline constexpr UINT IDC_WAIT_HOLDERS = 38713;
inline constexpr UINT IDC_WAIT_HEADING = 38714;
inline constexpr UINT IDC_READ_DENIED_TEXT = 38715;
inline constexpr UINT IDC_AUTO_UNLOAD_TEXT = 38757;
inline constexpr UINT IDC_UNLOAD_REQUEST_TEXT = 38758;
inline constexpr UINT IDC_UNLOAD_TIMEOUT_TEXT = 38759;

// Other resources.
inline constexpr UINT IDR_WAIT_CLIP = 10017;   // the AVI clip of the wait dialog
inline constexpr UINT IDI_ACCESS_NOTICE = 10069; // the icon of the two notices

// Strings.
inline constexpr UINT IDS_WAIT_HEADING_ONE = 10060;
inline constexpr UINT IDS_WAIT_HEADING_MANY = 10061;
inline constexpr UINT IDS_BUSY_QUESTION_ONE = 10064;
inline constexpr UINT IDS_BUSY_QUESTION_MANY = 10065;
inline constexpr UINT IDS_BUSY_HEADING_ONE = 10066;
inline constexpr UINT IDS_BUSY_HEADING_MANY = 10067;
inline constexpr UINT IDS_UNLOAD_REQUEST = 38760;

/// Interest masks the dialogs register with the access manager.
inline constexpr WORD kBusyDialogInterest = 0x208;  // access granted, holder unloaded
inline constexpr WORD kWaitDialogInterest = 0x2678; // granted, refused, holder removed or unloaded
inline constexpr WORD kUnloadDialogInterest = 0x4;   // request withdrawn
inline constexpr WORD kReadDeniedInterest = 0x2;     // read access can be had again

/// Adds the five templates to the library's resources (once; later calls do nothing).
void RegisterAccessDialogTemplates();

/// "user on machine", the form in which a holder of a layer is shown everywhere.
CString MakeHolderText(const CString& user, const CString& machine);

/// The text of a string resource with the inserts %1 and %2 filled (empty when the id is
/// unknown). Loads from the library's resources whatever the current resource module is.
CString LoadAccessText(UINT id, const CString& first, const CString& second = CString());

/// Takes the first pair user, machine out of holders that equals the holder text ("user on
/// machine", split at its first " on "). Returns the index the pair stood at, -1 when none.
INT_PTR RemoveHolderPair(CStringArray& holders, const CString& holderText);
