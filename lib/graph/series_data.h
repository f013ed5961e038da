// Sample series containers: one array of sample counts with the scale, rate and count needed to turn
// them into physical values. The graphs never own sample data; they draw from these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A container of `count` samples of type T. The owner writes the array and the count directly and
// the valid flag through SetValid; the graphs read them and call the queries below.
//
// The valid flag hands the samples from the thread that fills them (the capture thread) to the
// thread that draws them (the GUI), both ways. SetValid(true) stores it after the samples, the
// summaries and the generation, so a reader that sees it set sees them. SetValid(false) returns only
// once every reader that found it set has finished (see SeriesRead), so the owner then rewrites
// nothing that a paint or a read-out is reading. Read IsValid before Generation, as the graphs do.
//
// Ranges are inclusive (start..end). A range is cut to the samples the container holds, so a range
// reaching outside the array reads nothing outside it.
template <typename T>
class SeriesDataTemplate {
public:
    // Allocates `count` samples (contents undefined until the owner fills them); valid is false.
    // A count whose byte size does not fit in 32 bits throws std::bad_alloc. Arrays of 8 MB and
    // more are placed on 2 MB boundaries and asked for huge pages (fewer faults at first touch).
    SeriesDataTemplate(int count, int rate, double scale);
    virtual ~SeriesDataTemplate();
    SeriesDataTemplate(const SeriesDataTemplate&) = delete;
    SeriesDataTemplate& operator=(const SeriesDataTemplate&) = delete;

    // Smallest and largest sample of start..end, written only through non-null pointers. An empty
    // range gives the largest and smallest value of T; a container without an array gives 0 and 0.
    virtual void GetMinMax(int start, int end, T* min, T* max) const;
    // 64-bit sum of start..end; 0 for an empty range or a container without an array.
    virtual int64_t GetSum(int start, int end) const;
    // Sum / rate x scale: for current samples (uA per count, 1,000,000 per second) the charge in uA*s.
    virtual double GetIntegral(int start, int end) const;
    virtual int GetRate() const;
    virtual void SetRate(int rate);
    virtual double GetScale() const;
    virtual void SetScale(double scale);
    // Clearing waits for the readers that saw the flag set (a paint of some milliseconds); never
    // clear it on a thread that holds a SeriesRead of this container.
    virtual void SetValid(bool valid);
    bool IsValid() const { return m_valid.load(std::memory_order_acquire); }
    unsigned Generation() const { return m_generation.load(std::memory_order_relaxed); }

    T* m_data = nullptr;   // m_count samples, owned
    double m_scale = 1.0;  // physical units per count
    int m_rate = 1;        // samples per second
    int m_count = 0;
    std::atomic<bool> m_valid{false};  // the array holds data that may be drawn
    // Counts SetValid calls: the owner clears and sets the valid flag around each refill, so a graph
    // can tell that the samples may have changed.
    std::atomic<unsigned> m_generation{0};
    // The SeriesRead objects alive on this container.
    mutable std::atomic<int> m_readers{0};

protected:
    SeriesDataTemplate() = default;  // no array
    // Cuts start..end to the array; false when nothing of it lies inside.
    bool Clip(int& start, int& end) const;

private:
    size_t m_hugeBytes = 0;  // the size of an array placed for huge pages; 0 for a plain one
};

// A read of a container that another thread may refill: take it before looking at the flag, read
// the samples, the summaries and the scale only when Valid(), and let it go when the reads are done
// (one paint of the series, one query). While it lives, the owner's SetValid(false) does not return,
// so nothing it found valid is rewritten under it; it never waits itself. A null container is never
// valid.
class SeriesRead {
public:
    template <typename T>
    explicit SeriesRead(const SeriesDataTemplate<T>* data) {
        if (!data)
            return;
        m_readers = &data->m_readers;
        // Counted before the flag is read, the flag cleared before the count is read (SetValid): of a
        // reader and a refill starting together, either the reader sees the flag cleared or the
        // refill waits for it.
        m_readers->fetch_add(1, std::memory_order_seq_cst);
        m_valid = data->m_valid.load(std::memory_order_seq_cst);
    }
    ~SeriesRead() {
        if (m_readers)
            m_readers->fetch_sub(1, std::memory_order_release);
    }
    SeriesRead(const SeriesRead&) = delete;
    SeriesRead& operator=(const SeriesRead&) = delete;

    bool Valid() const { return m_valid; }

private:
    std::atomic<int>* m_readers = nullptr;
    bool m_valid = false;
};

// 32-bit samples: current and voltage counts, per-block summaries, scheduled summary values.
class SeriesData : public SeriesDataTemplate<int> {
public:
    SeriesData();  // no array, scale 1.0, rate 1, count 0
    SeriesData(int count, int rate, double scale);
};

// One byte per sample holding the four digital lines in bits 0 to 3 (line 1 = bit 0). A digital
// container takes no part in y scaling or read-outs, so the numeric queries do nothing.
class SeriesDataDigital : public SeriesDataTemplate<unsigned char> {
public:
    SeriesDataDigital(int count, int rate, double scale);

    void GetMinMax(int start, int end, unsigned char* min, unsigned char* max) const override;
    int64_t GetSum(int start, int end) const override;
    double GetIntegral(int start, int end) const override;

    // ORs into *anySet and ANDs into *allSet the bytes start..end (cut to the array). The graphs
    // draw the digital lines from this; subclasses may answer from summaries.
    virtual void GetBits(int start, int end, uint8_t* anySet, uint8_t* allSet) const;
};

extern template class SeriesDataTemplate<int>;
extern template class SeriesDataTemplate<unsigned char>;
extern template class SeriesDataTemplate<int64_t>;
