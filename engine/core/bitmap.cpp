/*
 * Makes pixel buffers, fills them lazily and converts rows between the byte layout callers read
 * and the one MuPDF draws in. A content state on each bitmap says whether its memory is unwritten,
 * awaits a fill or holds pixels; settle acts on it for a reader of the buffer, readyRows for a
 * render. Within a render two row counters record how far the bands have been readied and
 * finished, and endDrawing works from them. The memory comes from a process-wide pool guarded by a
 * mutex and goes back to it when the bitmap is destroyed.
 */
#include "bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace kestrum {

namespace {

// Both limits are needed: at the full width of 32768 a 32-bit row takes 128 KiB, so the byte limit
// stops such a bitmap at 8192 rows.
constexpr unsigned kMaxSide = 1u << 15;
constexpr uint64_t kMaxBytes = uint64_t(1) << 30;

// Pixel buffers of released bitmaps, kept for the next bitmaps of about their size: renders of
// a view or of a document keep asking for the same sizes, and fresh memory costs a page fault
// per 4 KiB (and, given back, the other render threads' address translations).
class BufferPool {
public:
    static BufferPool& instance()
    {
        static BufferPool* pool = new BufferPool; // never destroyed: bitmaps may outlive statics
        return *pool;
    }

    // A buffer of at least size bytes; *capacity gets its real size.
    void* take(size_t size, size_t* capacity)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The most recently given of the smallest that fit without wasting a quarter.
            auto best = m_free.end();
            // The size comparison comes first so that the unsigned subtraction cannot wrap. A
            // request for 1000 bytes accepts buffers of 1000 to 1250. Among equal sizes the <=
            // picks the later entry, and give appends at the end.
            for (auto it = m_free.begin(); it != m_free.end(); ++it) {
                if (it->size >= size && it->size - size <= size / 4 && (best == m_free.end() || it->size <= best->size))
                    best = it;
            }
            if (best != m_free.end()) {
                void* data = best->data;
                *capacity = best->size;
                m_bytes -= best->size;
                // Erasing keeps the order of the others, which give relies on to find the oldest
                // at the front.
                m_free.erase(best);
                return data;
            }
        }
        *capacity = size;
        // Allocates outside the lock. Neither this memory nor a pooled buffer is cleared, so a new
        // bitmap has to count as unwritten.
        return std::malloc(size);
    }

    void give(void* data, size_t capacity)
    {
        if (!data)
            return;
        // Buffers to be freed are gathered here and freed after the lock is released, so other
        // threads do not wait for it.
        std::vector<void*> dropped;
        // A buffer larger than the whole pool is freed at once; the loop below would empty the
        // pool for it and still end over the limit.
        if (capacity > kMaxKeptBytes) {
            dropped.push_back(data);
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The oldest go first when the pool is full.
            while (!m_free.empty() && (m_free.size() >= kMaxKept || m_bytes + capacity > kMaxKeptBytes)) {
                dropped.push_back(m_free.front().data);
                m_bytes -= m_free.front().size;
                m_free.erase(m_free.begin());
            }
            m_free.push_back({data, capacity});
            m_bytes += capacity;
        }
        for (void* p : dropped)
            std::free(p);
    }

private:
    static constexpr size_t kMaxKept = 8;
    static constexpr size_t kMaxKeptBytes = size_t(64) << 20;

    struct Entry {
        void* data;
        size_t size;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_free;
    size_t m_bytes = 0;
};

// The word whose bytes in memory are bgra[0..3].
inline uint32_t pixelWord(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    const uint8_t bytes[4] = {b, g, r, a};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

const uint32_t kAlphaMask = pixelWord(0, 0, 0, 0xff);

// Swaps the first and third byte of count words (blue and red), eight at a time; or-ing mask in
// after. MuPDF draws in red-green-blue order, as its page transparency groups and images are
// made: drawing in it spares a conversion of each group and image.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target_clones("avx2", "default")))
#endif
void swapRedBlue(uint32_t* words, size_t count, uint32_t mask)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read little-endian");
    // The alignment of 4 allows loads from any pixel, not just 32-byte boundaries, and may_alias
    // allows the access to memory typed as uint32_t.
    typedef uint32_t Octet __attribute__((vector_size(32), aligned(4), may_alias));
    const Octet m = {mask, mask, mask, mask, mask, mask, mask, mask};
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Octet& w = *reinterpret_cast<Octet*>(words + i);
        // Green and alpha stay in place while the outer bytes trade places: 0xff112233 becomes
        // 0xff332211.
        w = (w & 0xff00ff00u) | ((w >> 16) & 0xffu) | ((w & 0xffu) << 16) | m;
    }
    // The up to seven words left over from the groups of eight.
    for (; i < count; ++i) {
        const uint32_t w = words[i];
        words[i] = (w & 0xff00ff00u) | ((w >> 16) & 0xffu) | ((w & 0xffu) << 16) | mask;
    }
}

inline uint32_t swappedRedBlue(uint32_t w)
{
    return (w & 0xff00ff00u) | ((w >> 16) & 0xffu) | ((w & 0xffu) << 16);
}

// c * a / 255 rounded to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255 leaves c
// unchanged.
inline uint8_t premultiplied(unsigned c, unsigned a)
{
    return uint8_t((c * a + 127) / 255);
}

} // namespace

Bitmap* Bitmap::create(int format, unsigned width, unsigned height)
{
    if (format != BitmapGray8 && format != BitmapRgb32 && format != BitmapArgb32)
        return nullptr;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    const unsigned bytesPerPixel = format == BitmapGray8 ? 1 : 4;
    // Rows are padded to a multiple of 4 bytes: a gray row of 5 pixels takes 8, while 32-bit rows
    // never need padding. The arithmetic is done in 64 bits so that the limit check sees the true
    // size.
    const uint64_t pitch = (uint64_t(width) * bytesPerPixel + 3) & ~uint64_t(3);
    if (pitch * height > kMaxBytes)
        return nullptr;
    size_t capacity = 0;
    auto* data = static_cast<uint8_t*>(BufferPool::instance().take(size_t(pitch * height), &capacity));
    if (!data)
        return nullptr;
    Bitmap* bitmap = new (std::nothrow) Bitmap(format, int(width), int(height), int(pitch), data, capacity);
    // No destructor will run for a bitmap that was not made, so the buffer is handed back here.
    if (!bitmap)
        BufferPool::instance().give(data, capacity);
    return bitmap;
}

Bitmap::Bitmap(int format, int width, int height, int pitch, uint8_t* data, size_t capacity)
    : m_format(format), m_width(width), m_height(height), m_pitch(pitch), m_data(data), m_capacity(capacity)
{
}

Bitmap::~Bitmap()
{
    BufferPool::instance().give(m_data, m_capacity);
}

uint8_t* Bitmap::GetBuffer()
{
    // A later Fill is only recorded, so it shows in the memory after the next GetBuffer or render,
    // not through a pointer obtained earlier.
    settle();
    return m_data;
}

void Bitmap::writeRows(int top, int rows, uint32_t pixel)
{
    uint8_t* first = row(top);
    const size_t bytes = size_t(rows) * size_t(m_pitch);
    if (m_format == BitmapGray8) {
        const auto value = uint8_t(pixel);
        if (m_pitch == m_width) {
            std::memset(first, value, bytes);
            return;
        }
        for (int r = 0; r < rows; ++r) {
            uint8_t* p = first + size_t(r) * size_t(m_pitch);
            std::memset(p, value, size_t(m_width));
            std::memset(p + m_width, 0, size_t(m_pitch - m_width));
        }
        return;
    }
    // 32-bit rows have no padding: the rows are one run of words.
    uint8_t b[4];
    std::memcpy(b, &pixel, 4);
    // With four equal bytes, as in opaque white or all zeros, the run of words can be set
    // bytewise.
    if (b[0] == b[1] && b[1] == b[2] && b[2] == b[3]) {
        std::memset(first, b[0], bytes);
        return;
    }
    auto* words = reinterpret_cast<uint32_t*>(first);
    std::fill(words, words + bytes / 4, pixel);
}

uint32_t Bitmap::pendingPixel(Content content, bool premultiply) const
{
    // Zero and opaque black read the same straight or premultiplied, so premultiply does not
    // matter here.
    if (content == Content::Unwritten)
        return m_format == BitmapRgb32 ? kAlphaMask : 0;
    if (m_format == BitmapGray8)
        return m_gray;
    const unsigned a = m_fill[3];
    if (premultiply && m_format == BitmapArgb32)
        return pixelWord(premultiplied(m_fill[0], a), premultiplied(m_fill[1], a), premultiplied(m_fill[2], a), uint8_t(a));
    return pixelWord(m_fill[0], m_fill[1], m_fill[2], uint8_t(a));
}

void Bitmap::settle()
{
    if (m_content == Content::Written)
        return;
    writeRows(0, m_height, pendingPixel(m_content, false));
    m_content = Content::Written;
}

void Bitmap::Fill(uint32_t argb)
{
    const uint8_t a = uint8_t(argb >> 24), r = uint8_t(argb >> 16), g = uint8_t(argb >> 8), b = uint8_t(argb);
    if (m_format == BitmapGray8) {
        // The weights add up to 256, so white stays 255; pure red gives (19635 + 128) >> 8 = 77.
        // Alpha is ignored for gray.
        m_gray = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
    } else {
        m_fill[0] = b;
        m_fill[1] = g;
        m_fill[2] = r;
        m_fill[3] = m_format == BitmapRgb32 ? 0xff : a;
    }
    // Whatever the buffer held is given up without being written. The fill bytes stay stored after
    // they are used, since finishRows needs them for transparent pixels.
    m_content = Content::FillPending;
}

void Bitmap::beginDrawing()
{
    // The starting state moves to m_drawFrom and the content counts as written from here on;
    // otherwise a later settle would write the fill over the drawn rows.
    m_drawFrom = m_content;
    m_content = Content::Written;
    m_rowsReady = 0;
    m_rowsFinished = 0;
}

uint8_t* Bitmap::readyRows(int top, int rows)
{
    // Only the end of the band is remembered, so bands must follow one another from row 0 without
    // gaps.
    m_rowsReady = top + rows;
    const bool color = m_format != BitmapGray8;
    if (m_drawFrom != Content::Written) {
        // Zeros and a pending fill are written in the form drawing needs straight away.
        const uint32_t pixel = pendingPixel(m_drawFrom, true);
        // One pixel is swapped before it is written, which spares a swap of all the rows.
        writeRows(top, rows, color ? swappedRedBlue(pixel) : pixel);
    } else if (color) {
        auto* words = reinterpret_cast<uint32_t*>(row(top));
        const size_t count = size_t(rows) * size_t(m_width);
        swapRedBlue(words, count, 0);
        // Only the 544 format enters this loop. Opaque pixels are skipped because premultiplying
        // by 255 changes nothing.
        for (size_t i = 0; m_format == BitmapArgb32 && i < count; ++i) {
            if ((words[i] & kAlphaMask) == kAlphaMask)
                continue;
            auto* p = reinterpret_cast<uint8_t*>(words + i);
            const unsigned a = p[3];
            p[0] = premultiplied(p[0], a);
            p[1] = premultiplied(p[1], a);
            p[2] = premultiplied(p[2], a);
        }
    }
    return row(top);
}

void Bitmap::finishRows(int top, int rows)
{
    m_rowsFinished = top + rows;
    if (m_format == BitmapGray8)
        return;
    auto* words = reinterpret_cast<uint32_t*>(row(top));
    const size_t count = size_t(rows) * size_t(m_width);
    if (m_format == BitmapRgb32) {
        swapRedBlue(words, count, kAlphaMask);
        return;
    }
    swapRedBlue(words, count, 0);
    // A premultiplied pixel of alpha 0 has lost its color, so the last fill's color is put back
    // with alpha 0.
    const uint32_t transparent = pixelWord(m_fill[0], m_fill[1], m_fill[2], 0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t alpha = words[i] & kAlphaMask;
        if (alpha == kAlphaMask)
            continue;
        if (alpha == 0) {
            words[i] = transparent;
            continue;
        }
        auto* p = reinterpret_cast<uint8_t*>(words + i);
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) {
            // Undoes the premultiplication, rounding to nearest; a is not 0 here. 100 at alpha 128
            // gives 25564 / 128 = 199, so a color of 200 can come back one lower. A component
            // above its alpha would pass 255 and is clamped.
            const unsigned v = (p[c] * 255 + a / 2) / a;
            p[c] = uint8_t(v > 255 ? 255 : v);
        }
    }
}

void Bitmap::endDrawing()
{
    // The unreached rows are readied before anything is finished, since finishRows expects rows in
    // drawing form. With 100 rows, 80 readied and 40 finished, rows 80 to 99 are readied, then
    // rows 40 to 99 finished.
    const int ready = m_rowsReady;
    if (ready < m_height)
        readyRows(ready, m_height - ready);
    const int finished = m_rowsFinished;
    if (finished < m_height)
        finishRows(finished, m_height - finished);
    m_drawFrom = Content::Written;
}

} // namespace kestrum
