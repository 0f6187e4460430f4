// Basic types of the map-object data engine: codes, field values, errors.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

namespace mo {

class Shape;

/// Shape type codes, as the map objects report them in "ShapeType".
enum ShapeTypeCode : long {
    moShapeTypeNull = 0,
    moShapeTypePoint = 21,
    moShapeTypeLine = 22,
    moShapeTypePolygon = 23,
    moShapeTypeRectangle = 25,
};

/// Field type codes of table descriptions and fields.
enum FieldTypeCode : long {
    moNone = 0,
    moLong = 3,
    moDouble = 5,
    moDate = 7,
    moString = 8,
    moBoolean = 11,
};

/// Search methods of MapLayer::SearchShape and of the layer filter.
enum SearchMethod : long {
    moExtentOverlap = 0,
    moCommonPoint = 1,
    moLineCross = 2,
    moCommonLine = 3,
    moCommonPointOrLineCross = 4,
    moEdgeTouchOrAreaIntersect = 5,
    moAreaIntersect = 6,
    moAreaIntersectNoEdgeTouch = 7,
    moContainedBy = 8,
    moContaining = 9,
    moContainedByNoEdgeTouch = 10,
    moContainingNoEdgeTouch = 11,
    moPointInPolygon = 12,
    moCentroidInPolygon = 13,
    moIdentical = 14,
};

/// Edit modes of a record set.
enum EditModeCode : long {
    moEditNone = 0,
    moEditInProgress = 1,
    moEditAdd = 2,
};

/// Result codes carried by engine errors (the values of the matching HRESULTs).
enum ErrorCode : long {
    kErrFail = static_cast<long>(0x80004005),           // E_FAIL
    kErrInvalidArg = static_cast<long>(0x80070057),     // E_INVALIDARG
    kErrNotFound = static_cast<long>(0x80020006),       // DISP_E_UNKNOWNNAME
    kErrTypeMismatch = static_cast<long>(0x80020005),   // DISP_E_TYPEMISMATCH
    kErrBadIndex = static_cast<long>(0x8002000B),       // DISP_E_BADINDEX
    kErrAccessDenied = static_cast<long>(0x80070005),   // E_ACCESSDENIED
};

/// The failure of a map-object operation: a result code and a message naming the operation.
class Error : public std::runtime_error
{
public:
    Error(long code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    /// The HRESULT-style result code.
    long Code() const { return m_code; }

private:
    long m_code;
};

/// A field value: null, a 32-bit integer, a double, a text (dates are "YYYY-MM-DD" texts),
/// a boolean, or a shape (the "Shape" field).
using Value = std::variant<std::monostate, std::int32_t, double, std::string, bool, std::shared_ptr<Shape>>;

} // namespace mo
