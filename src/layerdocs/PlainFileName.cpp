#include "layerdocs/PlainFileName.h"

#include <cstring>

namespace {

bool IsBadCharacter(unsigned char ch)
{
    return ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F;
}

} // namespace

bool IsPlainFileName(const char* name)
{
    if (!name)
        return true;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p; ++p)
        if (IsBadCharacter(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

CString MakePlainFileName(const char* name)
{
    if (!name)
        return CString();
    std::string text(name);
    for (char& ch : text)
        if (IsBadCharacter(static_cast<unsigned char>(ch)))
            ch = '_';
    if (text == "." || text == "..")
        text.assign(text.size(), '_');
    return CString(text.c_str());
}
