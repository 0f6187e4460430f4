// Renderer objects that draw a map layer's features themselves, for renderer components
// that are not map-object renderers: the map control hands them every visible feature.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/gdi/Gdi.h"
#include "platform/mapobjects/MoGeometry.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mo {

/// Interface id under which a renderer object answers its IMoFeatureRenderer side (the
/// pointer QueryInterface gives is an IMoFeatureRenderer*, with a reference added to the
/// object).
inline constexpr IID IID_IMoFeatureRenderer = MakeGuid("8C2F4B61-3A7E-4D90-B5C1-6E0A9D2F7B14");

/// Map to device: px = (x - left) * scale + offsetX, py = (top - y) * scale + offsetY.
struct FeatureView
{
    double left = 0.0;
    double top = 0.0;
    double scale = 1.0; ///< pixels per map unit
    double offsetX = 0.0;
    double offsetY = 0.0;

    double X(double x) const { return (x - left) * scale + offsetX; }
    double Y(double y) const { return (top - y) * scale + offsetY; }
};

/// The attribute values of one feature that a renderer asked for, by field name.
class FeatureRecord
{
public:
    struct Value
    {
        bool isNull = true;
        bool isNumber = false;
        double number = 0.0;
        std::string text;
    };
    /// A value in a row of cells held elsewhere, as a drawing keeps the values of its features:
    /// 16 bytes a value, its text (ended by a zero byte) in a block of texts the rows share.
    /// An integer keeps no text: its text is its plain decimal digits, made when asked for.
    struct Cell
    {
        enum Kind : std::uint8_t
        {
            kNull,    ///< null or not set
            kInteger, ///< integer, a number; text: its digits
            kNumber,  ///< number, with its text
            kText,    ///< text alone
        };
        union {
            double number = 0.0; // kNumber
            std::int64_t integer;  // kInteger
        };
        std::uint32_t text = 0; // kNumber, kText: where the text starts in the block of texts
        Kind kind = kNull;
    };
    /// The cell of a value, its text added to texts.
    static Cell CellOf(const Value& value, std::string& texts);
    /// The value a cell holds, its text from texts.
    static Value ValueOf(const Cell& cell, const char* texts);

    /// Sets a value the record keeps itself (a record bound to a row is unbound first).
    void Set(const std::string& field, Value value)
    {
        m_row = nullptr;
        m_values[field] = std::move(value);
    }
    /// Reads the values from a row held elsewhere instead: field names[i] has row[columns[i]],
    /// its text in texts. Names, columns, row and texts are kept by the caller for as long as
    /// the record is read; a drawing binds one record to each feature's row in turn, without
    /// copying a value.
    void Bind(const std::vector<std::string>& names, const std::vector<int>& columns, const Cell* row,
              const char* texts)
    {
        if (&names != m_names || &columns != m_columns || names.size() != m_texts.size()) {
            m_resolved.clear();
            m_nextResolved = 0;
            m_texts.assign(names.size(), Made{});
        }
        m_names = &names;
        m_columns = &columns;
        m_row = row;
        m_rowTexts = texts;
        ++m_binding;
    }
    /// The field names of the rows the record is bound to, the same for every feature of a
    /// drawing; null for a record holding its own values.
    const std::vector<std::string>* BoundNames() const { return m_row ? m_names : nullptr; }
    /// False when the layer has no such field (or the renderer did not ask for it).
    bool Has(const std::string& field) const;
    /// The value as text; empty for a null or missing value. Valid while the record reads the
    /// same row.
    const std::string& Text(const std::string& field) const;
    /// The value as a number; false when it is null, missing or not a number.
    bool Number(const std::string& field, double& value) const;

private:
    const Value* Own(const std::string& field) const;
    // Where a field is among the bound names; -1: not there.
    int Position(const std::string& field) const;

    std::map<std::string, Value> m_values;
    const std::vector<std::string>* m_names = nullptr;
    const std::vector<int>* m_columns = nullptr;
    const Cell* m_row = nullptr;
    const char* m_rowTexts = nullptr;
    // The names a drawing asked for and where they are among the bound names (-1: not
    // there): every feature of a drawing asks for the same few, missing ones included.
    struct Resolved
    {
        std::string field;
        int position;
    };
    mutable std::vector<Resolved> m_resolved;
    mutable size_t m_nextResolved = 0;
    // The texts of the bound row's values asked for, one for each bound name, each made once
    // for the row it was made for (binding counts the rows bound).
    struct Made
    {
        std::string text;
        std::uint64_t binding = 0;
    };
    mutable std::vector<Made> m_texts;
    std::uint64_t m_binding = 0;
};

/// The drawing side of a renderer object that the map control draws with.
class IMoFeatureRenderer
{
public:
    /// The fields whose values DrawFeature wants (names as the layer's table has them).
    virtual std::vector<std::string> FeatureFields() = 0;
    /// Called before the first feature of a layer; kind is 0 points, 1 lines, 2 areas.
    virtual void BeginFeatures(CDC& dc, int kind, const FeatureView& view) = 0;
    /// Draws one feature.
    virtual void DrawFeature(CDC& dc, const Shape& shape, const FeatureRecord& record, const FeatureView& view) = 0;
    /// Called after the last feature of a layer.
    virtual void EndFeatures(CDC& dc) = 0;
    /// True when the renderer moves the features from the layer's system into the view's
    /// system itself: the layer then hands it every feature, not only those in the view.
    virtual bool TransformsFeatures() { return false; }

protected:
    ~IMoFeatureRenderer() = default;
};

} // namespace mo
