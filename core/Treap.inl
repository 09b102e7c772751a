#pragma once

template <class Key>
void Treap<Key>::Insert(Node* node, Node** link)
{
    while (*link && (*link)->priority >= node->priority)
        link = node->key < (*link)->key ? &(*link)->left : &(*link)->right;

    // Split what hung at the link by the new key: smaller keys to the left, the rest to the right,
    // each side keeping its order.
    Node* rest = *link;
    Node** left = &node->left;
    Node** right = &node->right;
    while (rest)
    {
        if (rest->key < node->key)
        {
            *left = rest;
            left = &rest->right;
            rest = rest->right;
        }
        else
        {
            *right = rest;
            right = &rest->left;
            rest = rest->left;
        }
    }
    *left = nullptr;
    *right = nullptr;
    *link = node;
    ++m_count;
}

template <class Key>
void Treap<Key>::Remove(Node** link)
{
    Node* node = *link;
    Node* a = node->left;
    Node* b = node->right;
    // Merge the two subtrees: the higher priority takes the link, the right side on a tie.
    while (a || b)
    {
        if (!b || (a && a->priority > b->priority))
        {
            *link = a;
            link = &a->right;
            a = a->right;
        }
        else
        {
            *link = b;
            link = &b->left;
            b = b->left;
        }
    }
    *link = nullptr;
    node->left = nullptr;
    node->right = nullptr;
    --m_count;
}

template <class Key>
typename Treap<Key>::Node* Treap<Key>::Find(Node* root, Key key)
{
    while (root && root->key != key)
        root = key < root->key ? root->left : root->right;
    return root;
}

template <class Key>
typename Treap<Key>::Node** Treap<Key>::FindFloorLink(Node** rootLink, Key key)
{
    Node** candidate = nullptr;
    Node** link = rootLink;
    while (*link)
    {
        Node* node = *link;
        if (node->key == key)
            return link;
        if (key < node->key)
        {
            link = &node->left;
        }
        else
        {
            candidate = link;
            link = &node->right;
        }
    }
    return candidate;
}

template <class Key>
typename Treap<Key>::Node** Treap<Key>::FindCeilingLink(Node** rootLink, Key key, u32 minPriority)
{
    Node** candidate = nullptr;
    Node** link = rootLink;
    while (*link && (*link)->priority >= minPriority)
    {
        Node* node = *link;
        if (node->key == key)
            return link;
        if (key < node->key)
        {
            candidate = link;
            link = &node->left;
        }
        else
        {
            link = &node->right;
        }
    }
    return candidate;
}

template <class Key>
Treap<Key>::Iterator::Iterator(Treap& treap, u32 minPriority)
    : m_treap(&treap), m_minPriority(minPriority), m_stack(m_buffer, kInlineDepth, MemoryTag::Container)
{
}

template <class Key>
Treap<Key>::Iterator::Iterator(const Iterator& other)
    : m_treap(other.m_treap), m_minPriority(other.m_minPriority), m_stack(m_buffer, kInlineDepth, MemoryTag::Container)
{
    m_stack.AppendRange(other.m_stack.Data(), other.m_stack.Count());
}

template <class Key>
void Treap<Key>::Iterator::PushLeftChain(Node* node)
{
    for (; node && node->priority >= m_minPriority; node = node->left)
        m_stack.Add(node);
}

template <class Key>
void Treap<Key>::Iterator::PushRightChain(Node* node)
{
    for (; node && node->priority >= m_minPriority; node = node->right)
        m_stack.Add(node);
}

template <class Key>
typename Treap<Key>::Iterator Treap<Key>::Iterator::Begin(Treap& treap)
{
    Iterator it(treap, 0);
    it.PushLeftChain(treap.m_root);
    return it;
}

template <class Key>
typename Treap<Key>::Iterator Treap<Key>::Iterator::Last(Treap& treap, u32 minPriority)
{
    Iterator it(treap, minPriority);
    it.PushRightChain(treap.m_root);
    return it;
}

template <class Key>
typename Treap<Key>::Iterator Treap<Key>::Iterator::Floor(Treap& treap, Key key)
{
    Iterator it(treap, 0);
    for (Node* node = treap.m_root; node;)
    {
        it.m_stack.Add(node);
        if (node->key == key)
            break;
        node = key < node->key ? node->left : node->right;
    }
    while (!it.AtEnd() && it.Current()->key > key)
        it.Prev();
    return it;
}

template <class Key>
void Treap<Key>::Iterator::Next()
{
    Node* current = Current();
    if (!current)
        return;
    if (current->right && current->right->priority >= m_minPriority)
    {
        PushLeftChain(current->right);
        return;
    }
    // Climb until the node just left was a left child: its parent comes next.
    for (;;)
    {
        Node* popped = m_stack[m_stack.Count() - 1];
        m_stack.Resize(m_stack.Count() - 1);
        if (m_stack.IsEmpty() || Current()->left == popped)
            return;
    }
}

template <class Key>
void Treap<Key>::Iterator::Prev()
{
    Node* current = Current();
    if (!current)
        return;
    if (current->left && current->left->priority >= m_minPriority)
    {
        PushRightChain(current->left);
        return;
    }
    for (;;)
    {
        Node* popped = m_stack[m_stack.Count() - 1];
        m_stack.Resize(m_stack.Count() - 1);
        if (m_stack.IsEmpty() || Current()->right == popped)
            return;
    }
}

template <class Key>
typename Treap<Key>::Node* Treap<Key>::Iterator::RemoveCurrent()
{
    Node* node = Current();
    if (!node)
        return nullptr;
    const u32 depth = m_stack.Count();
    Node** link = m_treap->GetRootLink();
    if (depth > 1)
    {
        Node* parent = m_stack[depth - 2];
        link = parent->left == node ? &parent->left : &parent->right;
    }
    Next();
    Node* next = Current();
    m_treap->Remove(link);
    m_stack.Resize(0);
    if (!next)
        return node;
    // The removal reshaped the path: walk to the next node again from the root.
    for (Node* walk = m_treap->GetRoot(); walk;)
    {
        m_stack.Add(walk);
        if (walk == next)
            break;
        walk = next->key >= walk->key ? walk->right : walk->left;
    }
    return node;
}
