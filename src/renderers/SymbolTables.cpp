/*
 * Translates symbology codes through range checks and small constant tables, and checks the file
 * names that symbols refer to. Every code mapping has a fallback, so an unknown code gives a
 * defined result instead of an error. JoinInsideFolder and IsInsideFolder work on the text of a
 * path alone; only FileExists asks the file system. Nothing here keeps state that changes between
 * calls.
 */
#include "renderers/SymbolTables.h"

#include "siblings/sorvik/PathFunctions.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace symbol_tables {

int MapLineStyle(int style)
{
    return style >= 0 && style <= 4 ? style : 5;
}

int MapLineJoin(int join)
{
    return join == 0 || join == 4096 || join == 8192 ? join : 0;
}

int MapLineCap(int cap)
{
    return cap == 0 || cap == 256 || cap == 512 ? cap : 0;
}

int MapMarkerStyle(int style)
{
    // Styles 1 to 16 and 29 have codes of their own; 17 to 28 follow one another from 14.
    static constexpr int kFirst[] = {0, 5, 10, 11, 13, 12, 6, 7, 8, 9, 1, 2, 3, 4, 26, 27, 28};
    if (style >= 1 && style <= 16)
        return kFirst[style];
    if (style >= 17 && style <= 28)
        return style - 3;
    if (style == 29)
        return 29;
    return 0;
}

int MapLibraryPlacement(int index, int& value9, int& value10, int& value11)
{
    value9 = 0;
    value10 = 0;
    value11 = 1;
    switch (index) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 16;
    case 4:
        return 32;
    default:
        return 1;
    }
}

const PatternRows* FindPatternRows(int fillType)
{
    // Static storage keeps the returned pointer valid after the call; callers must not free it.
    static constexpr PatternRows kRows[] = {
        {0x77, 0xFF, 0xDF, 0xFB, 0x7F, 0xEF, 0xFD, 0xFF}, // 10
        {0xAD, 0xFF, 0x75, 0xDF, 0x75, 0xFF, 0x5B, 0xFF}, // 20
        {0xFF, 0x55, 0xFB, 0x55, 0xBF, 0x55, 0xFB, 0x55}, // 30
        {0xEE, 0x55, 0xBA, 0x55, 0xEE, 0x55, 0xAB, 0x55}, // 40
        {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, // 50
        {0x11, 0xAA, 0x45, 0xAA, 0x11, 0xAA, 0x54, 0xAA}, // 60
        {0x00, 0xAA, 0x04, 0xAA, 0x40, 0xAA, 0x04, 0xAA}, // 70
        {0x52, 0x00, 0x8A, 0x20, 0x8A, 0x00, 0xA4, 0x00}, // 80
        {0x88, 0x00, 0x20, 0x04, 0x80, 0x10, 0x02, 0x00}, // 90
    };
    if (fillType < 10 || fillType > 90 || fillType % 10 != 0)
        return nullptr;
    // Type 40 gives index 3, the fourth row set; the check above keeps the index within 0 to 8.
    return &kRows[fillType / 10 - 1];
}

int FillStyleOfType(int fillType, int& hatchIndex)
{
    // Type 0 is a pattern fill too, yet FindPatternRows returns null for it, so callers must be
    // ready for a pattern without rows.
    if (fillType == 0 || FindPatternRows(fillType))
        return FillPattern;
    if (fillType == 100)
        return FillSolid;
    if (fillType >= 101 && fillType <= 106) {
        // Type 103, for example, gives hatch 2.
        hatchIndex = fillType - 101;
        return FillHatch;
    }
    if (fillType == 202)
        return FillPicture;
    return FillNone;
}

bool JoinInsideFolder(const char* folder, const char* name, const char* extension, CString& path)
{
    std::string plain = name ? name : "";
    // Done before the extension test, since only '/' separates here: "dir.v2\sym" would otherwise
    // seem to have an extension already.
    for (char& c : plain)
        if (c == '\\')
            c = '/';
    const bool addExtension = extension && *extension && std::filesystem::path(plain).extension().empty();
    path = BuildPathName(folder, plain.c_str(), addExtension ? extension : nullptr);
    if (plain.empty() || plain.front() == '/')
        return false;
    // Lexically: "a/../b" stays inside, "../b" and "a/../../b" leave.
    const std::filesystem::path relative = std::filesystem::path(plain).lexically_normal();
    const auto first = relative.begin();
    // Normalizing leaves ".." parts only at the front, so the first part decides. "a/.." becomes
    // ".", the folder itself, and is refused.
    return first != relative.end() && *first != ".." && relative != ".";
}

bool IsInsideFolder(const char* folder, const char* path)
{
    const std::filesystem::path file = std::filesystem::path(path ? path : "").lexically_normal();
    const std::filesystem::path base = std::filesystem::path(folder ? folder : "").lexically_normal();
    if (file.empty())
        return false;
    const std::filesystem::path relative = base.empty() ? (file.is_absolute() ? std::filesystem::path("..") : file)
                                                        : file.lexically_relative(base);
    const auto first = relative.begin();
    // With folder "/data/sym", "/data/sym/a.wmf" becomes "a.wmf" and passes, while "/data/b.wmf"
    // becomes "../b.wmf" and fails. An absolute path against a relative folder gives an empty
    // result and fails as well.
    return !relative.empty() && first != relative.end() && *first != ".." && relative != ".";
}

bool FileExists(const char* path)
{
    // F_OK asks only for existence: a directory passes, and so does a file that cannot be read.
    return path && *path && access(path, F_OK) == 0;
}

CString NotFoundMessage(const char* path)
{
    CString message;
    message.Format("File \"%s\" not found.", path ? path : "");
    return message;
}

} // namespace symbol_tables
