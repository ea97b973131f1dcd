#pragma once
// The hash tables of the INI store: chains of nodes keyed by names folded to lower case, hashed
// with the ELF hash and sized along a fixed series of primes. A table grows one size up the
// series whenever it holds more nodes than buckets, and stops growing at the last size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ini {

// Names are compared on at most this many characters.
constexpr size_t kMaxFoldedName = 64;

// Folds A..Z to a..z over at most kMaxFoldedName characters into out (kMaxFoldedName + 1 bytes).
void foldName(const char* name, char* out);
uint32_t elfHash(const char* folded);

// The first size of the series not below n (the last size when n is above all of them).
size_t primeSizeAtLeast(size_t n);
// The size after current in the series; current itself at the end of the series.
size_t nextPrimeSize(size_t current);

// Node must have members `Node* next`, `uint32_t hash` and `char folded[kMaxFoldedName + 1]`.
// The table does not own its nodes.
template <class Node>
class HashTable {
public:
    explicit HashTable(size_t minimumBuckets) : m_minimum(minimumBuckets) { reset(); }

    Node* find(const char* folded, uint32_t hash) const
    {
        for (Node* n = m_buckets[hash % m_buckets.size()]; n; n = n->next)
            if (n->hash == hash && strcmp(n->folded, folded) == 0)
                return n;
        return nullptr;
    }

    // The caller has made sure no node of the same name is present.
    void insert(Node* node)
    {
        link(m_buckets, node);
        ++m_count;
        if (m_count > m_buckets.size())
            grow();
    }

    // Forgets every node and returns to the starting size.
    void reset()
    {
        m_buckets.assign(primeSizeAtLeast(m_minimum), nullptr);
        m_count = 0;
    }

    size_t size() const { return m_count; }
    size_t bucketCount() const { return m_buckets.size(); }

private:
    static void link(std::vector<Node*>& buckets, Node* node)
    {
        Node*& head = buckets[node->hash % buckets.size()];
        node->next = head;
        head = node;
    }

    void grow()
    {
        size_t next = nextPrimeSize(m_buckets.size());
        if (next == m_buckets.size())
            return;
        std::vector<Node*> bigger(next, nullptr);
        for (Node* head : m_buckets) {
            while (head) {
                Node* following = head->next;
                link(bigger, head);
                head = following;
            }
        }
        m_buckets.swap(bigger);
    }

    size_t m_minimum;
    std::vector<Node*> m_buckets;
    size_t m_count = 0;
};

}  // namespace ini
