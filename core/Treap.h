#pragma once

#include "core/Array.h"
#include "core/Types.h"

// A node of a treap; types that live in a treap derive from it and add their fields after it.
// Keys and priorities compare unsigned.
template <class Key>
struct TreapNode
{
    Key key = 0;
    u32 priority = 0;
    TreapNode* left = nullptr;
    TreapNode* right = nullptr;
};

// A binary search tree on the key that is also a heap on the priority: smaller keys to the left,
// equal keys to the right of earlier ones, no node above its parent's priority. The root is the
// most urgent node, and walks restricted to a minimum priority visit only the top of the tree.
// The treap never allocates (callers own the nodes) and never locks (its owner serialises access).
template <class Key>
class Treap final
{
public:
    using Node = TreapNode<Key>;

    Node* GetRoot() const { return m_root; }
    Node** GetRootLink() { return &m_root; }
    u32 Count() const { return m_count; }

    // Inserts a node whose key and priority the caller set, below the link (usually the root
    // link). The node sinks below every node of equal priority.
    void Insert(Node* node, Node** link);
    void Insert(Node* node) { Insert(node, &m_root); }

    // Removes the node the link points to and clears its children.
    void Remove(Node** link);

    // A node with the key, or null.
    static Node* Find(Node* root, Key key);
    // The link of the node with the key, else of the one with the greatest smaller key; null if none.
    static Node** FindFloorLink(Node** rootLink, Key key);
    // Among nodes of at least minPriority: the link of the node with the key, else of the one with
    // the smallest greater key; null if none.
    static Node** FindCeilingLink(Node** rootLink, Key key, u32 minPriority);

    // An in-order position among the nodes of at least a minimum priority. Keeps 128 path entries
    // inside itself and moves to the heap only for deeper paths.
    class Iterator final
    {
    public:
        // At the smallest key, minimum priority 0.
        static Iterator Begin(Treap& treap);
        // At the greatest key among nodes of at least minPriority.
        static Iterator Last(Treap& treap, u32 minPriority);
        // At the key or the greatest smaller one (minimum priority 0); at its end when none.
        static Iterator Floor(Treap& treap, Key key);

        Iterator(const Iterator& other);
        Iterator& operator=(const Iterator&) = delete;

        bool AtEnd() const { return m_stack.IsEmpty(); }
        Node* Current() const { return m_stack.IsEmpty() ? nullptr : m_stack[m_stack.Count() - 1]; }
        void Next();
        void Prev();

        // Removes the current node from the treap, answers it and moves to the node that followed.
        // For treaps with unique keys.
        Node* RemoveCurrent();

    private:
        Iterator(Treap& treap, u32 minPriority);
        void PushLeftChain(Node* node);
        void PushRightChain(Node* node);

        static constexpr u32 kInlineDepth = 128;

        Treap* m_treap;
        u32 m_minPriority;
        Node* m_buffer[kInlineDepth];
        Array<Node*> m_stack;
    };

private:
    Node* m_root = nullptr;
    u32 m_count = 0;
};

#include "core/Treap.inl"
