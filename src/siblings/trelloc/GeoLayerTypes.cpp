/*
 * Reads the layer types from a text file with one id and name per line, skipping blank lines and
 * lines that start with '#'. Load is all or nothing: the first bad line ends it through the fail
 * lambda, which unloads and keeps the reason.
 */
#include "siblings/trelloc/GeoLayerTypes.h"

#include "siblings/kestrane/OVDirectoryInfo.h"
#include "siblings/sorvik/PathFunctions.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

CString CGeoLayerTypes::GetFileName() const
{
    return m_strFileName.IsEmpty() ? BuildPathName(COVDirectoryInfo::DataDirectory(0), kFileName) : m_strFileName;
}

int CGeoLayerTypes::Load()
{
    Unload();
    const CString path = GetFileName();
    const auto fail = [&](const CString& reason) {
        Unload();
        m_strLastError = reason;
        return FALSE;
    };
    std::ifstream in(path.str(), std::ios::binary);
    if (!in)
        return fail("The layer-type file \"" + path + "\" cannot be read.");
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        CString line(raw);
        line.Trim(" \t\r\n");
        if (line.IsEmpty() || line[0] == '#')
            continue;
        // The id ends at the first blank and the rest is the name, so "12 Main roads" gives 12 and
        // "Main roads".
        const int gap = line.FindOneOf(" \t");
        CString idText = gap < 0 ? line : line.Left(gap);
        CString name = gap < 0 ? CString() : line.Mid(gap);
        name.Trim(" \t");
        char* end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        const unsigned long id = std::strtoul(idText, &end, 10);
        CString where;
        where.Format("line %d of the layer-type file \"%s\"", lineNumber, path);
        // strtoul accepts a sign and would wrap "-1" to a huge number, so signs are refused; the
        // upper limit keeps the cast to UINT from cutting off bits.
        if (idText.IsEmpty() || *end != '\0' || errno != 0 || id == 0 || id > 0xFFFFFFFFul || name.IsEmpty() ||
            idText[0] == '-' || idText[0] == '+')
            return fail("There is no id and name on " + where + ".");
        if (!Add(name, static_cast<UINT>(id)))
            return fail("The id or name on " + where + " is there twice.");
    }
    if (in.bad())
        return fail("The layer-type file \"" + path + "\" cannot be read.");
    if (GetSize() == 0)
        return fail("The layer-type file \"" + path + "\" holds no layer types.");
    m_strLastError.Empty();
    return TRUE;
}
