// What the tests of the self-drawing sheets need of the layer document: the sheets it makes
// and the identity of its layer file.
#pragma once

#include "layerdocs/LyrDoc.h"

#include <sys/stat.h>

#include <string>

/// The inode of path (0 when it does not exist): a layer file written again gets a new one.
inline ino_t Inode(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

/// The document's own sheet factory, as the document calls it when it loads or makes a group.
struct SheetMaker : CLyrDoc
{
    static CSheet* Make(CLyrDoc* document, int type)
    {
        auto make = &SheetMaker::CreateSheetObject;
        return (document->*make)(0, static_cast<SheetType>(type), true, nullptr);
    }
    static bool Exclusive(CLyrDoc* document)
    {
        auto access = &SheetMaker::SetLayerAccess;
        return (document->*access)(mpLayerExclusive, true);
    }
};
