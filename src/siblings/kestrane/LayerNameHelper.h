// CLayerNameHelper: layer names relative to the project, their display form and their checks.
#pragma once

#include "platform/mfc/String.h"

/// Layer names. A layer's name is the path of its folder relative to the project folder,
/// with '/' between the parts ("Gulf Coast/Wells"); its first part, when it has more than
/// one, is the area of interest the layer belongs to.
class CLayerNameHelper
{
public:
    /// Problems CheckName reports, or-ed into its flags word.
    enum NameProblem : DWORD
    {
        kEmpty = 0x01,
        kTooLong = 0x02,
        kBadCharacter = 0x04,
        kBadEnds = 0x08,
        kSameAsOther = 0x10,
    };
    /// The longest name CheckName accepts.
    static constexpr int kMaxNameLength = 80;

    /// The path of folder relative to the current project's folder ('/' between parts).
    /// Empty without project, for the project folder itself and for folders outside it.
    /// Folders are compared by their canonical absolute paths.
    static CString GetRelativePath(LPCSTR folder);
    /// True when a project is open and folder lies inside its folder.
    static BOOL IsPathValid(LPCSTR folder);
    /// The form of a layer name or folder to show to users: a folder inside the project is
    /// taken by its relative name; a relative name "A/B" shows as "B (A)", a one-part name as
    /// itself; any other path as it stands (with native separators).
    static CString GetDisplayName(LPCSTR nameOrFolder);
    /// relativeBase and layerName joined with '/' (layerName alone when the base is empty).
    static CString MakeRelativePath(LPCSTR relativeBase, LPCSTR layerName);
    /// Splits a relative name into its area of interest (the first part, when there are at
    /// least two) and the rest. Returns whether there was an area of interest.
    static BOOL SplitRelativePath(LPCSTR relativePath, CString& areaOfInterest, CString& rest);
    /// The project folder that a layer folder and its relative name imply: the layer path
    /// without the name's parts at its end. Empty when the path does not end with them.
    static CString GetProjectPath(LPCSTR layerPath, LPCSTR layerName);

    /// Checks a name for use as a layer (validationType 1) or other (0) name: not empty, at
    /// most kMaxNameLength characters, none of \ / : * ? " < > | or control characters
    /// (separators are allowed between non-empty parts when allowSeparators), no blank at
    /// either end and no period at the end, and not equal, ignoring case, to otherName when
    /// one is given. Returns the reason a user can read, empty when the name is good; flags
    /// receives the NameProblem bits found, or-ed in.
    static CString CheckName(const CString& name, DWORD& flags, int validationType, LPCSTR otherName = nullptr,
                             bool allowSeparators = false);
    /// Corrects a name in place: characters CheckName refuses (and those of extraInvalid)
    /// become '_', blanks at either end and periods at the end go. With rejectOnly the name is
    /// not changed and false is returned when it would need a change. False when the name is
    /// empty or too long afterwards.
    static bool ValidateName(CString& name, int validationType, LPCSTR extraInvalid = nullptr,
                             bool allowSeparators = false, bool rejectOnly = false);
};
