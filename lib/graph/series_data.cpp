#include "graph/series_data.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <thread>

#include "graph/sample_scan.h"

namespace {

// The scans of the 32-bit instance go through the vector paths; the others are plain loops.
template <typename T>
void ScanMinMax(const T* p, int n, T* lo, T* hi) {
    for (int i = 0; i < n; ++i) {
        *lo = std::min(*lo, p[i]);
        *hi = std::max(*hi, p[i]);
    }
}
void ScanMinMax(const int* p, int n, int* lo, int* hi) {
    samplescan::MinMax(p, size_t(n), lo, hi);
}

template <typename T>
int64_t ScanSum(const T* p, int n) {
    int64_t s = 0;
    for (int i = 0; i < n; ++i)
        s += p[i];
    return s;
}
int64_t ScanSum(const int* p, int n) {
    return samplescan::Sum(p, size_t(n));
}
int64_t ScanSum(const int64_t* p, int n) {
    return samplescan::Sum(p, size_t(n));
}

// A capture's sample arrays run to hundreds of megabytes, and their first touch (a capture, a file
// load) costs one page fault per page: arrays from 8 MB on are placed on 2 MB boundaries and asked
// for huge pages, which takes 512 times fewer faults where the system grants them.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = 4 * kHugePage;

}  // namespace

template <typename T>
SeriesDataTemplate<T>::SeriesDataTemplate(int count, int rate, double scale)
    : m_scale(scale), m_rate(rate), m_count(count) {
    // The programs were 32-bit: a sample array of 4 GB or more could never be allocated.
    if (count < 0 || uint64_t(count) * sizeof(T) > 0xFFFFFFFFull)
        throw std::bad_alloc();
    const size_t bytes = size_t(count) * sizeof(T);
    if (bytes < kHugeFrom) {
        m_data = new T[size_t(count)];
        return;
    }
    m_hugeBytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::operator new[](m_hugeBytes, std::align_val_t(kHugePage));
    madvise(p, m_hugeBytes, MADV_HUGEPAGE);  // a hint: refused, the pages are small ones
    m_data = static_cast<T*>(p);             // T is a plain number: nothing to construct
}

template <typename T>
SeriesDataTemplate<T>::~SeriesDataTemplate() {
    if (m_hugeBytes)
        ::operator delete[](m_data, std::align_val_t(kHugePage));
    else
        delete[] m_data;
}

template <typename T>
bool SeriesDataTemplate<T>::Clip(int& start, int& end) const {
    start = std::max(start, 0);
    end = std::min(end, m_count - 1);
    return start <= end;
}

template <typename T>
void SeriesDataTemplate<T>::GetMinMax(int start, int end, T* min, T* max) const {
    T lo = std::numeric_limits<T>::max();
    T hi = std::numeric_limits<T>::lowest();
    if (!m_data) {
        lo = hi = 0;
    } else if (Clip(start, end)) {
        ScanMinMax(m_data + start, end - start + 1, &lo, &hi);
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

template <typename T>
int64_t SeriesDataTemplate<T>::GetSum(int start, int end) const {
    if (!m_data || !Clip(start, end))
        return 0;
    return ScanSum(m_data + start, end - start + 1);
}

template <typename T>
double SeriesDataTemplate<T>::GetIntegral(int start, int end) const {
    if (!m_data || m_rate == 0)
        return 0.0;
    return double(GetSum(start, end)) / m_rate * m_scale;
}

template <typename T>
int SeriesDataTemplate<T>::GetRate() const {
    return m_rate;
}

template <typename T>
void SeriesDataTemplate<T>::SetRate(int rate) {
    m_rate = rate;
}

template <typename T>
double SeriesDataTemplate<T>::GetScale() const {
    return m_scale;
}

template <typename T>
void SeriesDataTemplate<T>::SetScale(double scale) {
    m_scale = scale;
}

template <typename T>
void SeriesDataTemplate<T>::SetValid(bool valid) {
    // The generation first: a reader that sees this flag sees the generation that goes with it.
    m_generation.fetch_add(1, std::memory_order_relaxed);
    m_valid.store(valid, std::memory_order_seq_cst);
    if (valid)
        return;
    // A reader counted now may have found the flag set: wait until it is done. One counted later
    // finds it cleared. The wait is for a paint, so a yield and then short sleeps.
    for (int round = 0; m_readers.load(std::memory_order_seq_cst) != 0; ++round) {
        if (round < 50)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

template class SeriesDataTemplate<int>;
template class SeriesDataTemplate<unsigned char>;
template class SeriesDataTemplate<int64_t>;

SeriesData::SeriesData() {}

SeriesData::SeriesData(int count, int rate, double scale) : SeriesDataTemplate<int>(count, rate, scale) {}

SeriesDataDigital::SeriesDataDigital(int count, int rate, double scale)
    : SeriesDataTemplate<unsigned char>(count, rate, scale) {}

void SeriesDataDigital::GetMinMax(int, int, unsigned char*, unsigned char*) const {}

int64_t SeriesDataDigital::GetSum(int, int) const {
    return 0;
}

double SeriesDataDigital::GetIntegral(int, int) const {
    return 0.0;
}

void SeriesDataDigital::GetBits(int start, int end, uint8_t* anySet, uint8_t* allSet) const {
    if (!m_data || !Clip(start, end))
        return;
    samplescan::OrAnd(m_data + start, size_t(end - start) + 1, anySet, allSet);
}
