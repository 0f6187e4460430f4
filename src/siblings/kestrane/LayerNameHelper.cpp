/*
 * Converts between layer folders and project-relative names, formats names for display, and checks
 * or corrects names typed by users. Folder questions start from the current project's path and
 * compare paths by their text, part by part. Splitting and tail matching share one tokenizer that
 * drops empty parts, while CheckName and ValidateName share one character test. CheckName only
 * reports problems; ValidateName rewrites the name, and does so only when it succeeds.
 */
#include "siblings/kestrane/LayerNameHelper.h"

#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/sorvik/PathFunctions.h"
#include "siblings/sorvik/PathName.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both separators are listed here, so a caller that allows them must let them through before this
// list is searched.
constexpr const char* kInvalidCharacters = "\\/:*?\"<>|";

// Empty parts vanish, so "/a//b/" gives "a" and "b". A caller that must refuse empty parts has to
// look at the text itself.
std::vector<CString> Parts(LPCSTR relativePath)
{
    std::vector<CString> parts;
    const CString text = Sorvik::NativeSeparators(relativePath);
    int start = 0;
    // Tokenize sets start to -1 once no part is left, which ends the loop before the empty result
    // is stored.
    for (CString part = text.Tokenize("/", start); start >= 0; part = text.Tokenize("/", start))
        parts.push_back(part);
    return parts;
}

bool IsInvalidCharacter(char ch, bool allowSeparators, LPCSTR extraInvalid)
{
    // The cast keeps bytes from 0x80 up, negative where char is signed, from passing as control
    // characters. A zero byte also ends here; strchr would otherwise match it against the list's
    // terminator.
    if (static_cast<unsigned char>(ch) < 0x20)
        return true;
    if (allowSeparators && Sorvik::IsSeparator(ch))
        return false;
    return std::strchr(kInvalidCharacters, ch) != nullptr || (extraInvalid && std::strchr(extraInvalid, ch));
}

} // namespace

CString CLayerNameHelper::GetRelativePath(LPCSTR folder)
{
    const CString project = COVProjectInfo::Path();
    if (project.IsEmpty() || !folder || !*folder)
        return CString();
    const fs::path base(MakeAbsolutePath(project).GetString());
    const fs::path target(MakeAbsolutePath(folder).GetString());
    if (base.empty() || target.empty())
        return CString();
    // With project /p/North, the folder /p/North/Gulf/Wells gives "Gulf/Wells", the project folder
    // itself gives ".", and /p/South gives "../South".
    const fs::path relative = target.lexically_relative(base);
    // Comparing the whole first part with ".." refuses outside folders but still accepts an inside
    // folder whose name merely starts with two periods, such as "..old".
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return CString();
    return CString(relative.generic_string());
}

BOOL CLayerNameHelper::IsPathValid(LPCSTR folder)
{
    return GetRelativePath(folder).IsEmpty() ? FALSE : TRUE;
}

CString CLayerNameHelper::GetDisplayName(LPCSTR nameOrFolder)
{
    CString name = Sorvik::CPathName(nameOrFolder).GetPath();
    // A leading '/' marks a folder rather than a relative name. One outside the project, or the
    // project folder itself, is returned in full.
    if (!name.IsEmpty() && name[0] == '/') {
        const CString relative = GetRelativePath(name);
        if (relative.IsEmpty())
            return name;
        name = relative;
    }
    // The split is at the last separator, so "Gulf Coast/Wells/Old" shows as "Old (Gulf
    // Coast/Wells)".
    const int slash = name.ReverseFind('/');
    if (slash <= 0)
        return name;
    return name.Mid(slash + 1) + " (" + name.Left(slash) + ")";
}

CString CLayerNameHelper::MakeRelativePath(LPCSTR relativeBase, LPCSTR layerName)
{
    const CString base = Sorvik::CPathName(relativeBase).GetPath();
    return base.IsEmpty() ? Sorvik::CPathName(layerName).GetPath() : Sorvik::CPathName(base).Append(layerName).GetPath();
}

BOOL CLayerNameHelper::SplitRelativePath(LPCSTR relativePath, CString& areaOfInterest, CString& rest)
{
    // The parts are copied out before the outputs are cleared, so relativePath may point into
    // either output string.
    const std::vector<CString> parts = Parts(relativePath);
    areaOfInterest.Empty();
    rest.Empty();
    // A single part is a layer without an area of interest and goes to rest; empty input leaves
    // both outputs empty.
    if (parts.size() < 2) {
        if (!parts.empty())
            rest = parts.front();
        return FALSE;
    }
    areaOfInterest = parts.front();
    // "A/B/C" gives the area "A" and the rest "B/C"; the separator is added only from the third
    // part on.
    for (size_t i = 1; i < parts.size(); ++i)
        rest += (i > 1 ? "/" : "") + parts[i];
    return TRUE;
}

CString CLayerNameHelper::GetProjectPath(LPCSTR layerPath, LPCSTR layerName)
{
    const std::vector<CString> path = Parts(layerPath);
    const std::vector<CString> name = Parts(layerName);
    // This test also keeps the index below from wrapping, since path.size() - name.size() is
    // unsigned.
    if (name.empty() || name.size() > path.size())
        return CString();
    // The name is lined up with the end of the path. For /p/North/Gulf/Wells and "gulf/wells" the
    // offset is 4 - 2 = 2, both parts match ignoring case, and two steps up leave /p/North.
    for (size_t i = 0; i < name.size(); ++i)
        if (path[path.size() - name.size() + i].CompareNoCase(name[i]) != 0)
            return CString();
    CString project = Sorvik::CPathName(layerPath).GetPath();
    for (size_t i = 0; i < name.size(); ++i)
        project = Sorvik::CPathName(project).Parent().GetPath();
    return project;
}

CString CLayerNameHelper::CheckName(const CString& name, DWORD& flags, int /*validationType*/, LPCSTR otherName,
                                    bool allowSeparators)
{
    CString reason;
    // Every problem found sets its bit, but only the first one supplies the text, so the order of
    // the checks decides which reason the user reads. Bits already in flags stay set.
    const auto problem = [&](DWORD bit, const char* text) {
        flags |= bit;
        if (reason.IsEmpty())
            reason = text;
    };
    // Returning here is needed because the checks below read the first and last characters.
    if (name.IsEmpty()) {
        problem(kEmpty, "The name is empty.");
        return reason;
    }
    if (name.GetLength() > kMaxNameLength)
        problem(kTooLong, "The name is longer than 80 characters.");
    bool badCharacter = false;
    for (int i = 0; i < name.GetLength(); ++i) {
        badCharacter = badCharacter || IsInvalidCharacter(name[i], allowSeparators, nullptr);
        // Parts between separators must not be empty.
        if (i + 1 < name.GetLength() && Sorvik::IsSeparator(name[i]) && Sorvik::IsSeparator(name[i + 1]))
            badCharacter = true;
    }
    // Parts has already dropped empty parts, so this finds only "." and ".."; empty parts are
    // caught by the loop above and by the test of both ends below.
    if (allowSeparators)
        for (const CString& part : Parts(name))
            badCharacter = badCharacter || part == "." || part == "..";
    if (allowSeparators && (Sorvik::IsSeparator(name[0]) || Sorvik::IsSeparator(name[name.GetLength() - 1])))
        badCharacter = true;
    if (badCharacter)
        problem(kBadCharacter, "The name may not contain any of the characters \\ / : * ? \" < > | or control "
                               "characters.");
    const char first = name[0];
    const char last = name[name.GetLength() - 1];
    if (first == ' ' || last == ' ' || last == '.')
        problem(kBadEnds, "The name may not begin or end with a blank, or end with a period.");
    if (otherName && *otherName && name.CompareNoCase(otherName) == 0)
        problem(kSameAsOther, "The name is already in use.");
    return reason;
}

bool CLayerNameHelper::ValidateName(CString& name, int validationType, LPCSTR extraInvalid, bool allowSeparators,
                                    bool rejectOnly)
{
    // The work is done on a copy, so each false return leaves the caller's name as it was. For
    // example, " a:b. " becomes " a_b. ", then "a_b.", then "a_b".
    CString corrected = name;
    for (int i = 0; i < corrected.GetLength(); ++i)
        if (IsInvalidCharacter(corrected[i], allowSeparators, extraInvalid))
            corrected.SetAt(i, '_');
    corrected.Trim(' ');
    // Periods and blanks are trimmed together because removing one can expose the other, as in "a.
    // .".
    corrected.TrimRight(". ");
    if (rejectOnly && corrected != name)
        return false;
    // The length is tested after trimming, so a name that is too long only because of outer blanks
    // still passes.
    if (corrected.IsEmpty() || corrected.GetLength() > kMaxNameLength)
        return false;
    name = corrected;
    return true;
}
