// COVDirectoryInfo: the product's data folder (layer parameters, symbols, palettes, layer types).
#pragma once

#include "platform/mfc/String.h"

/// Folders of the installed product.
class COVDirectoryInfo
{
public:
    /// The product's data folder, for every kind of data: $LITHOSCAPE_DATA_DIR when it is set
    /// and not empty, else the data folder of the installed product (found relative to the
    /// library file), else the data folder fixed when the product was built. No trailing
    /// separator.
    static CString DataDirectory(int kind = 0);
};
