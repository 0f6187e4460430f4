#include "siblings/kestrane/OVDirectoryInfo.h"

#include "siblings/sorvik/PathName.h"

#include <cstdlib>

#ifndef LITHOSCAPE_DATA_DIR
#define LITHOSCAPE_DATA_DIR "data"
#endif

CString COVDirectoryInfo::DataDirectory(int /*kind*/)
{
    const char* env = std::getenv("LITHOSCAPE_DATA_DIR");
    return Sorvik::CPathName(env && *env ? env : LITHOSCAPE_DATA_DIR).GetPath();
}
