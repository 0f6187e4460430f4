/*
 * Thin string-in, string-out helpers over Sorvik::CPathName, which unifies separators and drops
 * trailing ones. The folder and name functions work on text alone; MakeAbsolutePath also asks the
 * file system.
 */
#include "siblings/sorvik/PathFunctions.h"

#include "siblings/sorvik/PathName.h"

#include <filesystem>
#include <system_error>

CString GetPathParent(LPCSTR path, int withTrailingSeparator)
{
    CString parent = Sorvik::CPathName(path).Parent().GetPath();
    // The root already ends in '/', so "/Layer.vsl" gives "/" and not "//".
    if (withTrailingSeparator && !parent.IsEmpty() && parent != "/")
        parent += '/';
    return parent;
}

CString GetPathParentWithoutPath(LPCSTR path, int withTrailingSeparator)
{
    const Sorvik::CPathName parent = Sorvik::CPathName(path).Parent();
    // The root has no name of its own, so "/Layer.vsl" gives an empty text, as a bare name does.
    if (parent.IsEmpty() || parent.GetPath() == "/")
        return CString();
    CString name = parent.GetFileName();
    if (withTrailingSeparator)
        name += '/';
    return name;
}

CString BuildPathName(LPCSTR folder, LPCSTR name, LPCSTR extension, int /*flags*/)
{
    CString file = Sorvik::NativeSeparators(name);
    CString ext(extension);
    if (!ext.IsEmpty()) {
        // Both "vsl" and ".vsl" turn "Layer" into "Layer.vsl".
        if (ext[0] != '.')
            file += '.';
        file += ext;
    }
    // Append strips separators at the start of file, so "/Layer" still lands inside folder.
    return Sorvik::CPathName(folder).Append(file).GetPath();
}

CString MakeVslFileName(LPCSTR folder)
{
    return BuildPathName(folder, kLayerFileName);
}

CString MakeAbsolutePath(LPCSTR path)
{
    namespace fs = std::filesystem;
    const Sorvik::CPathName given(path);
    if (given.IsEmpty())
        return CString();
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(given.GetPath().GetString()), error);
    if (error)
        absolute = fs::path(given.GetPath().GetString()).lexically_normal();
    else {
        fs::path canonical = fs::weakly_canonical(absolute, error);
        // The conditional reads error from weakly_canonical, since the earlier one was clear on
        // this branch.
        absolute = error ? absolute.lexically_normal() : std::move(canonical);
    }
    // A normalised path may end in a separator ("/data/Wells/.." gives "/data/"); CPathName drops it.
    return Sorvik::CPathName(absolute.string().c_str()).GetPath();
}
