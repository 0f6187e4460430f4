// The section objects of the cross-section product: a section is a collection of items (the
// section's trace and the wells projected onto it), each with a type, a shape of points and
// named attributes, all reached through their dispatch interfaces.
#pragma once

#include "platform/com/OleVariant.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sectrix {

// Members of the section objects, by dispatch id.
inline constexpr DISPID DISPID_SECTIONS_COUNT = 1;  ///< collection: property get, long
inline constexpr DISPID DISPID_SECTIONS_ITEM = 0;   ///< collection: method (long index), item
inline constexpr DISPID DISPID_ITEM_TYPE = 1;       ///< item: property get, long entity type key
inline constexpr DISPID DISPID_ITEM_SHAPE = 5;      ///< item: method, the item's shape
inline constexpr DISPID DISPID_ITEM_ATTRIBUTE = 8;  ///< item: method (VARIANT name, VARIANT* value), bool
inline constexpr DISPID DISPID_SHAPE_COUNT = 6;     ///< shape: property get (short part), long
inline constexpr DISPID DISPID_SHAPE_POINT = 0;     ///< shape: method (long index, short part), point
inline constexpr DISPID DISPID_POINT_X = 1;         ///< point: property get, double
inline constexpr DISPID DISPID_POINT_Y = 2;         ///< point: property get, double

/// Entity type keys of the items (major << 16 | minor).
inline constexpr long kLineOfSectionType = (2400L << 16) | 200; ///< 2400-200, the section's trace
inline constexpr long kProjectedWellType = (2400L << 16) | 202; ///< 2400-202, a projected well

/// What one item holds: its type, the parts of its shape (points x, y) and its attributes by
/// name (compared without regard to case). An attribute the item does not hold answers an
/// empty value and false.
struct SectionItem
{
    long type = 0;
    std::vector<std::vector<std::pair<double, double>>> parts;
    std::map<std::string, COleVariant> attributes;
};

/// A new section collection over the items (the caller owns the one reference it holds).
[[nodiscard]] IDispatch* CreateSectionCollection(std::vector<SectionItem> items);

/// Reads the items of a section from a vector file that GDAL reads (GeoJSON in practice): one
/// feature per item; its "Type" property ("2400-200", "2400-202" or the number) gives the type,
/// its line or point geometry the shape (each part of a multi-line a part), and every other
/// property an attribute (booleans as booleans). system (may be null) receives the file's
/// coordinate system as WKT, empty when it names none. False with a message naming the file
/// when it cannot be read or holds a feature without a type.
bool ReadSectionItems(const char* path, std::vector<SectionItem>& items, CString& error,
                      std::string* system = nullptr);

} // namespace sectrix
