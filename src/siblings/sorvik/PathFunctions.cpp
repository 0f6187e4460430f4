#include "siblings/sorvik/PathFunctions.h"

#include "siblings/sorvik/PathName.h"

CString GetPathParent(LPCSTR path, int withTrailingSeparator)
{
    CString parent = Sorvik::CPathName(path).Parent().GetPath();
    if (withTrailingSeparator && !parent.IsEmpty() && parent != "/")
        parent += '/';
    return parent;
}

CString GetPathParentWithoutPath(LPCSTR path, int withTrailingSeparator)
{
    const Sorvik::CPathName parent = Sorvik::CPathName(path).Parent();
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
        if (ext[0] != '.')
            file += '.';
        file += ext;
    }
    return Sorvik::CPathName(folder).Append(file).GetPath();
}

CString MakeVslFileName(LPCSTR folder)
{
    return BuildPathName(folder, kLayerFileName);
}
