// Scoped undo: a change made for a scope, undone when the scope is left.
#pragma once

#include <exception>
#include <utility>

/// Runs undo when the scope is left, whichever way. undo must not throw.
template <class Undo>
class CScopeGuard
{
public:
    explicit CScopeGuard(Undo undo) : m_undo(std::move(undo)) {}
    ~CScopeGuard() { m_undo(); }
    CScopeGuard(const CScopeGuard&) = delete;
    CScopeGuard& operator=(const CScopeGuard&) = delete;

private:
    Undo m_undo;
};

/// Runs undo only when the scope is left by an exception; on any other exit the change
/// stands. undo must not throw; the exception goes on after it.
template <class Undo>
class CUndoOnThrow
{
public:
    explicit CUndoOnThrow(Undo undo) : m_undo(std::move(undo)), m_nUncaught(std::uncaught_exceptions()) {}
    ~CUndoOnThrow()
    {
        if (std::uncaught_exceptions() > m_nUncaught)
            m_undo();
    }
    CUndoOnThrow(const CUndoOnThrow&) = delete;
    CUndoOnThrow& operator=(const CUndoOnThrow&) = delete;

private:
    Undo m_undo;
    int m_nUncaught;
};
