#pragma once

#include <QList>

// A node of a tree of T (T derives from TreeNode<T>): a parent pointer and an ordered list of
// children that the node owns and deletes with itself.
template <class T>
class TreeNode {
public:
    explicit TreeNode(T* parent = nullptr)
    {
        if (parent)
            parent->appendChild(self());
    }

    virtual ~TreeNode()
    {
        const QList<T*> children = m_children;
        m_children.clear();
        for (T* child : children) {
            child->m_parent = nullptr;
            delete child;
        }
    }

    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    // 1 for every node class of the program.
    virtual int nodeKind() const { return 1; }

    T* parent() const { return m_parent; }
    const QList<T*>& children() const { return m_children; }
    int childCount() const { return m_children.size(); }
    T* child(int row) const { return m_children.value(row, nullptr); }

    // The position among the parent's children; -1 without a parent or when not listed there.
    int row() const { return m_parent ? m_parent->m_children.indexOf(const_cast<T*>(self())) : -1; }

    // Appends the child unless it is listed already; this node becomes its parent.
    void appendChild(T* child)
    {
        if (!child)
            return;
        // A child lists here exactly when this node is its parent: no search of the list.
        if (child->m_parent == self())
            return;
        detachFromOtherParent(child);
        m_children.append(child);
        child->m_parent = self();
    }

    // Moves a listed child to row, inserts any other child there.
    void insertChild(int row, T* child)
    {
        if (!child)
            return;
        detachFromOtherParent(child);
        const int at = qBound(0, row, m_children.size());
        const int from = m_children.indexOf(child);
        if (from >= 0)
            m_children.move(from, qMin(at, m_children.size() - 1));
        else
            m_children.insert(at, child);
        child->m_parent = self();
    }

    // Takes the child at row out of the list; the caller holds it from then on.
    T* removeChild(int row)
    {
        if (row < 0 || row >= m_children.size())
            return nullptr;
        T* child = m_children.takeAt(row);
        child->m_parent = nullptr;
        return child;
    }

    void moveChild(int from, int to)
    {
        if (from >= 0 && from < m_children.size() && to >= 0 && to < m_children.size())
            m_children.move(from, to);
    }

private:
    T* self() { return static_cast<T*>(this); }
    const T* self() const { return static_cast<const T*>(this); }

    // A node sits in one list at a time.
    void detachFromOtherParent(T* child)
    {
        T* old = child->m_parent;
        if (old && old != self())
            old->m_children.removeOne(child);
    }

    T* m_parent = nullptr;
    QList<T*> m_children;
};
