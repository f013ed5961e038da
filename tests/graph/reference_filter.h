// The glitch filter written the plain way, as a reference for the tests and the baseline of the
// benchmark: a running median over 13 nodes chained in descending order between a head and a stopper
// node, one push per sample, replacing samples in place as it goes.
#pragma once

#include <climits>

class ChainMedian {
public:
    ChainMedian() {
        m_head.next = &m_tail;
        m_tail.prev = &m_head;
        m_tail.value = kStopper;
    }

    // Pushes a value (the stopper's value takes part as one above it) and returns the 7th largest of
    // the last 13.
    int Push(int value) {
        if (value == kStopper)
            value = kStopper + 1;
        Node& node = m_nodes[m_oldest];
        m_oldest = (m_oldest + 1) % 13;
        if (node.linked) {
            node.prev->next = node.next;
            node.next->prev = node.prev;
        }
        node.value = value;
        Node* at = &m_head;
        while (at->next != &m_tail && at->next->value >= value)
            at = at->next;
        node.next = at->next;
        node.prev = at;
        at->next->prev = &node;
        at->next = &node;
        node.linked = true;
        const Node* median = m_head.next;
        for (int i = 0; i < 6 && median != &m_tail; ++i)
            median = median->next;
        return median->value;
    }

private:
    static constexpr int kStopper = -100000;
    struct Node {
        int value = 0;
        Node* prev = nullptr;
        Node* next = nullptr;
        bool linked = false;
    };
    Node m_nodes[13];
    Node m_head, m_tail;
    int m_oldest = 0;
};

// The filter step by step; only for scales that put both band limits inside the int range.
inline void ReferenceGlitchFilter(int* samples, int count, double scale) {
    ChainMedian median;
    const int low = int(1000.0 / scale), high = int(3000.0 / scale);
    for (int i = 0; i < 12; ++i)
        median.Push(samples[i]);
    int k = 0;
    bool filtering = false;
    for (int j = 6; j < count - 6; ++j) {
        const int m = median.Push(samples[j + 6]);
        if (low < m && m < high) {
            if (filtering) {
                samples[j] = m;
            } else {
                k = k + 1;
                if (k > 8) {
                    samples[j] = m;
                    filtering = true;
                }
            }
        } else if (filtering) {
            k = k - 1;
            if (k == 0)
                filtering = false;
            else
                samples[j] = m;
        } else {
            k = 0;
        }
    }
}
