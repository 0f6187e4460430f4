// CXYZLines: a list of point lines (a graticule's lines of equal latitude or longitude, for one).
#pragma once

#include "siblings/trelloc/XYZPts.h"

#include <vector>

/// Point lines in order; each line is a CXYZPts of its own.
class CXYZLines
{
public:
    CXYZLines() = default;

    int GetSize() const { return static_cast<int>(m_lines.size()); }
    bool IsEmpty() const { return m_lines.empty(); }
    /// The line at index (0 is the first); index must be below GetSize().
    const CXYZPts& GetAt(int index) const { return m_lines.at(static_cast<size_t>(index)); }
    CXYZPts& ElementAt(int index) { return m_lines.at(static_cast<size_t>(index)); }
    /// Appends a copy of line; returns its index.
    int Add(const CXYZPts& line)
    {
        m_lines.push_back(line);
        return GetSize() - 1;
    }
    void RemoveAll() { m_lines.clear(); }

private:
    std::vector<CXYZPts> m_lines;
};
