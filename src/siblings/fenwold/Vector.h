// Fenwold::CVector: a growable array of single-precision point triples that hands its
// elements over as a plain array.
#pragma once

#include <algorithm>
#include <cstddef>

namespace Fenwold {

struct CFloatTriple
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class CVector
{
public:
    CVector() = default;
    ~CVector() { Free(); }
    CVector(const CVector&) = delete;
    CVector& operator=(const CVector&) = delete;

    /// Frees any block and starts a new one of capacity elements growing by step.
    void Reset(int capacity, int step)
    {
        Free();
        m_block = new Block;
        m_block->capacity = std::max(0, capacity);
        m_block->step = std::max(1, step);
        m_block->data = m_block->capacity ? new CFloatTriple[static_cast<size_t>(m_block->capacity)] : nullptr;
    }
    /// Appends a triple, growing by the step when full (a vector never Reset starts empty).
    void Append(float x, float y, float z)
    {
        if (!m_block)
            Reset(0, 100);
        if (m_block->count == m_block->capacity) {
            const int grown = m_block->capacity + m_block->step;
            auto* data = new CFloatTriple[static_cast<size_t>(grown)];
            std::copy(m_block->data, m_block->data + m_block->count, data);
            delete[] m_block->data;
            m_block->data = data;
            m_block->capacity = grown;
        }
        m_block->data[m_block->count++] = CFloatTriple{x, y, z};
    }
    /// A new array with a copy of the elements (null when there are none; the caller owns
    /// it, delete[]); frees the block.
    [[nodiscard]] CFloatTriple* Detach()
    {
        CFloatTriple* out = nullptr;
        if (m_block && m_block->count) {
            out = new CFloatTriple[static_cast<size_t>(m_block->count)];
            std::copy(m_block->data, m_block->data + m_block->count, out);
        }
        Free();
        return out;
    }
    int GetCapacity() const { return m_block ? m_block->capacity : 0; }
    int GetGrowth() const { return m_block ? m_block->step : 0; }
    int GetCount() const { return m_block ? m_block->count : 0; }
    bool IsEmpty() const { return GetCount() == 0; }
    const CFloatTriple& operator[](int index) const { return m_block->data[index]; }

private:
    struct Block
    {
        int capacity = 0;
        int step = 1;
        int count = 0;
        CFloatTriple* data = nullptr;
    };
    void Free()
    {
        if (m_block)
            delete[] m_block->data;
        delete m_block;
        m_block = nullptr;
    }
    Block* m_block = nullptr;
};

} // namespace Fenwold
